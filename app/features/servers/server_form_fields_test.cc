/*
 * Takes stored servers through the form's two steps, ServerFormFields::of to fill the texts and
 * serverFromForm to make a record of them, and compares the result with the record that went in.
 * The samples include kinds the form shows in detail and kinds of which it shows just name, host
 * and port. One test saves with no change, one alters a few texts between the two steps, and one
 * looks at the filled texts alone. Samples are picked by position, so the order of the list
 * matters.
 */
#include "app/features/servers/server_form_fields.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace app {
namespace {

// One stored server of every kind, with the fields the form does not show set.
std::vector<Server> everyKind() {
  // Indexes 0, 2 and 4 are used below as the full WireGuard, the first VLESS and the Shadowsocks
  // record, so a new sample belongs at the end. "wg-bare" and "vl-odd" are edge cases: empty
  // address lists, and a network "xhttp" and a blank security that are not among the form's
  // choices.
  return {
      WireGuardServer{.id = "wg",
                      .name = "Home",
                      .address = "vpn.example.org",
                      .port = 51820,
                      .privateKey = "cHJpdmF0ZQ==",
                      .peerPublicKey = "cHVibGlj",
                      .preSharedKey = "cHNr",
                      .localAddresses = {"10.8.0.2/32", "fd00::2/128"},
                      .allowedIps = {"10.0.0.0/8"},
                      .dns = {"10.8.0.1"},
                      .mtu = 1280,
                      .persistentKeepalive = 25},
      WireGuardServer{.id = "wg-bare",
                      .name = "Bare",
                      .address = "h",
                      .port = 1,
                      .localAddresses = {},
                      .allowedIps = {}},
      VlessServer{.id = "vl",
                  .name = "NL",
                  .address = "nl.example.net",
                  .port = 443,
                  .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                  .flow = "",
                  .encryption = "none",
                  .network = "ws",
                  .security = "tls",
                  .sni = "cdn.example.net",
                  .fingerprint = "chrome",
                  .path = "/ray",
                  .host = "cdn.example.net",
                  .serviceName = "svc"},
      VlessServer{.id = "vl-odd",
                  .name = "Odd",
                  .address = "a",
                  .port = 8443,
                  .uuid = "u",
                  .flow = "xtls-rprx-vision",
                  .network = "xhttp",
                  .security = "",
                  .publicKey = "",
                  .shortId = "ab"},
      ShadowsocksServer{.id = "ss",
                        .name = "SS",
                        .address = "ss.example",
                        .port = 8388,
                        .method = "chacha20-ietf-poly1305",
                        .password = "pw"},
      TrojanServer{.id = "tr",
                   .name = "TR",
                   .address = "tr.example",
                   .port = 443,
                   .password = "pw",
                   .sni = "tr.example",
                   .fingerprint = "firefox"},
      VmessServer{.id = "vm",
                  .name = "VM",
                  .address = "vm.example",
                  .port = 10086,
                  .uuid = "u",
                  .alterId = 2,
                  .network = "ws",
                  .tls = "tls",
                  .path = "/v"},
      Hysteria2Server{.id = "hy",
                      .name = "HY",
                      .address = "hy.example",
                      .port = 443,
                      .password = "pw",
                      .insecure = true,
                      .obfs = "salamander",
                      .obfsPassword = "o",
                      .upMbps = 50},
      TuicServer{.id = "tu",
                 .name = "TU",
                 .address = "tu.example",
                 .port = 443,
                 .uuid = "u",
                 .password = "pw",
                 .congestionControl = "cubic",
                 .alpn = "h3,h2"},
  };
}

TEST(ServerFormFields, SavingAServerUnchangedGivesTheSameRecordForEveryKind) {
  for (const Server& server : everyKind()) {
    // "new-id" differs from the samples' own ids: it is meant for added servers, and an edited one
    // keeps the id it has.
    auto saved = serverFromForm(ServerFormFields::of(server), server, "new-id");
    // Must stop the test here, because std::get below would throw if the form had answered with a
    // problem.
    ASSERT_TRUE(std::holds_alternative<Server>(saved)) << server.id();
    // Compared as JSON text, so a mismatch prints both records in full.
    EXPECT_EQ(boost::json::serialize(std::get<Server>(saved).toJson()),
              boost::json::serialize(server.toJson()));
  }
}

TEST(ServerFormFields, EditingKeepsWhatTheFormDoesNotShow) {
  auto servers = everyKind();
  {
    auto f = ServerFormFields::of(servers[0]);
    f.name = "Home 2";
    f.wgDns = "9.9.9.9";
    auto saved = std::get<Server>(serverFromForm(f, servers[0], "new-id"));
    // The expected record starts as a copy of the stored one, so a field lost on the way fails the
    // comparison without being named here.
    WireGuardServer wanted = *servers[0].as<WireGuardServer>();
    wanted.name = "Home 2";
    wanted.dns = {"9.9.9.9"};
    EXPECT_EQ(saved, Server(wanted));
  }
  {
    auto f = ServerFormFields::of(servers[2]);
    // An emptied SNI has to become no value rather than an empty string. The stored flow is empty
    // while the form offers xtls-rprx-vision; as that text is left alone, the record keeps its
    // empty flow.
    f.vSni = "";
    f.port = "8443";
    auto saved = std::get<Server>(serverFromForm(f, servers[2], "new-id"));
    VlessServer wanted = *servers[2].as<VlessServer>();
    wanted.sni.reset();
    wanted.port = 8443;
    EXPECT_EQ(saved, Server(wanted));
  }
  {
    // The form shows only name, host and port of the other kinds.
    auto f = ServerFormFields::of(servers[4]);
    // The kind of the saved record comes from the server being edited, not from the form's proto,
    // which reads wireguard for Shadowsocks too.
    f.host = "ss2.example";
    f.port = "443";
    auto saved = std::get<Server>(serverFromForm(f, servers[4], "new-id"));
    ShadowsocksServer wanted = *servers[4].as<ShadowsocksServer>();
    wanted.address = "ss2.example";
    wanted.port = 443;
    EXPECT_EQ(saved, Server(wanted));
  }
}

TEST(ServerFormFields, EditingFillsTheFormFromTheServer) {
  auto servers = everyKind();
  auto wg = ServerFormFields::of(servers[0]);
  EXPECT_EQ(wg.proto, ServerFormProto::wireguard);
  // A stored list is shown as one text, its entries joined by a comma and a space.
  EXPECT_EQ(wg.wgAddress, "10.8.0.2/32, fd00::2/128");
  EXPECT_EQ(wg.port, "51820");
  auto vless = ServerFormFields::of(servers[2]);
  EXPECT_EQ(vless.proto, ServerFormProto::vless);
  EXPECT_EQ(vless.vFlow, "xtls-rprx-vision");  // none stored: the usual one is offered
  EXPECT_EQ(vless.vNetwork, "ws");
  auto ss = ServerFormFields::of(servers[4]);
  // A kind without fields of its own leaves proto and the WireGuard texts at their defaults, so
  // proto alone does not tell which kind is being edited.
  EXPECT_EQ(ss.proto, ServerFormProto::wireguard);
  EXPECT_EQ(ss.wgAddress, "10.0.0.2/32");
  EXPECT_EQ(ss.wgDns, "1.1.1.1");
}

}  // namespace
}  // namespace app
