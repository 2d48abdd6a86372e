#include "app/core/models/server.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <unordered_set>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

// Real key pairs made with wg genkey / wg pubkey, and a wg genpsk key.
constexpr const char* kClientPrivateKey = "gNTyQZTW4HCyTxtbIOZm++mSuiEW07MVJbIM3CRfKVI=";
constexpr const char* kServerPublicKey = "C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk=";
constexpr const char* kPresharedKey = "Ut/XlZoTuJ1XCtf5eYNNMSKWWrMiRZC5c38AVxtMr6I=";

Server read(std::string_view json) {
  return Server::fromJson(boost::json::parse(json).as_object());
}

std::string write(const Server& server) { return platform::encodeJson(server.toJson()); }

// One fully filled record of every kind, in the exact form the writer emits.
const std::string kFullRecords[] = {
    std::string(R"({"id":"wg-1","name":"Home","address":"vpn.example.net","port":51820,)") +
        R"("privateKey":")" + kClientPrivateKey + R"(","peerPublicKey":")" + kServerPublicKey +
        R"(","preSharedKey":")" + kPresharedKey +
        R"(","localAddresses":["10.8.0.2/32","fd00::2/128"],"allowedIps":["0.0.0.0/0"],)"
        R"("dns":["1.1.1.1"],"mtu":1420,"persistentKeepalive":25,"runtimeType":"wireGuard"})",
    R"({"id":"v-1","name":"Амстердам 🇳🇱","address":"nl.example.net","port":443,)"
    R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","flow":"xtls-rprx-vision",)"
    R"("encryption":"none","network":"tcp","security":"reality","sni":"www.microsoft.com",)"
    R"("publicKey":"C7WLwMsus9_1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk","shortId":"6ba85179e30d4fc2",)"
    R"("fingerprint":"chrome","path":"","host":"","serviceName":"","runtimeType":"vless"})",
    R"({"id":"s-1","name":"ss \"quoted\"","address":"198.51.100.7","port":8388,)"
    R"("method":"chacha20-ietf-poly1305","password":"ss-secret-pass","runtimeType":"shadowsocks"})",
    R"({"id":"t-1","name":"tr","address":"tr.example.net","port":443,"password":"tr-secret-pass",)"
    R"("network":"ws","security":"tls","sni":null,"fingerprint":"firefox","path":"/ws",)"
    R"("host":"cdn.example.net","serviceName":"","runtimeType":"trojan"})",
    R"({"id":"m-1","name":"vm","address":"vm.example.net","port":8443,)"
    R"("uuid":"a3482e88-686a-4a58-8126-99c9df64b7bf","alterId":64,"cipher":"auto",)"
    R"("network":"grpc","tls":"tls","sni":"vm.example.net","path":"grpc-svc","host":"",)"
    R"("serviceName":"grpc-svc","runtimeType":"vmess"})",
    R"({"id":"h-1","name":"hy","address":"hy.example.net","port":8443,)"
    R"("password":"hy-secret-pass","sni":null,"insecure":true,"obfs":"salamander",)"
    R"("obfsPassword":"obfs-secret-pass","upMbps":100,"downMbps":null,"runtimeType":"hysteria2"})",
    R"({"id":"u-1","name":"tu","address":"2001:db8::1","port":443,)"
    R"("uuid":"0d6d1a2c-7f57-4b9c-9a3a-2d2f5c7e9b11","password":"tu-secret-pass",)"
    R"("sni":"tu.example.net","congestionControl":"cubic","insecure":false,"alpn":"h3",)"
    R"("runtimeType":"tuic"})",
};

TEST(ServerJson, RoundTripsEveryKindByteForByte) {
  for (const auto& json : kFullRecords) EXPECT_EQ(write(read(json)), json);
}

TEST(ServerJson, FillsInDefaultedKeysWhenWritingBack) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"runtimeType":"wireGuard","id":"w","name":"n","address":"a","port":1,)"
       R"("privateKey":"k","peerPublicKey":"p"})",
       R"({"id":"w","name":"n","address":"a","port":1,"privateKey":"k","peerPublicKey":"p",)"
       R"("preSharedKey":null,"localAddresses":["10.0.0.2/32"],"allowedIps":["0.0.0.0/0","::/0"],)"
       R"("dns":[],"mtu":null,"persistentKeepalive":null,"runtimeType":"wireGuard"})"},
      // Null takes the default too; an empty list stays empty.
      {R"({"id":"w","name":"n","address":"a","port":1,"privateKey":"k","peerPublicKey":"p",)"
       R"("localAddresses":null,"allowedIps":[],"dns":null,"runtimeType":"wireGuard"})",
       R"({"id":"w","name":"n","address":"a","port":1,"privateKey":"k","peerPublicKey":"p",)"
       R"("preSharedKey":null,"localAddresses":["10.0.0.2/32"],"allowedIps":[],)"
       R"("dns":[],"mtu":null,"persistentKeepalive":null,"runtimeType":"wireGuard"})"},
      {R"({"id":"v","name":"n","address":"a","port":1,"uuid":"u","runtimeType":"vless"})",
       R"({"id":"v","name":"n","address":"a","port":1,"uuid":"u","flow":"","encryption":"none",)"
       R"("network":"tcp","security":"none","sni":null,"publicKey":null,"shortId":null,)"
       R"("fingerprint":null,"path":"","host":"","serviceName":"","runtimeType":"vless"})"},
      {R"({"id":"t","name":"n","address":"a","port":1,"password":"p","runtimeType":"trojan"})",
       R"({"id":"t","name":"n","address":"a","port":1,"password":"p","network":"tcp",)"
       R"("security":"tls","sni":null,"fingerprint":null,"path":"","host":"","serviceName":"",)"
       R"("runtimeType":"trojan"})"},
      {R"({"id":"m","name":"n","address":"a","port":1,"uuid":"u","runtimeType":"vmess"})",
       R"({"id":"m","name":"n","address":"a","port":1,"uuid":"u","alterId":0,"cipher":"auto",)"
       R"("network":"tcp","tls":"","sni":null,"path":"","host":"","serviceName":"",)"
       R"("runtimeType":"vmess"})"},
      {R"({"id":"h","name":"n","address":"a","port":1,"password":"","runtimeType":"hysteria2"})",
       R"({"id":"h","name":"n","address":"a","port":1,"password":"","sni":null,"insecure":false,)"
       R"("obfs":"","obfsPassword":"","upMbps":null,"downMbps":null,"runtimeType":"hysteria2"})"},
      {R"({"id":"u","name":"n","address":"a","port":1,"uuid":"u","password":"p",)"
       R"("runtimeType":"tuic","unknown":[1]})",
       R"({"id":"u","name":"n","address":"a","port":1,"uuid":"u","password":"p","sni":null,)"
       R"("congestionControl":"bbr","insecure":false,"alpn":"h3","runtimeType":"tuic"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(read(c.in)), c.out);
}

TEST(ServerJson, TruncatesRealNumbersTowardsZero) {
  const Server server = read(
      R"({"id":"w","name":"n","address":"a","port":443.9,"privateKey":"k",)"
      R"("peerPublicKey":"p","mtu":1420.5,"persistentKeepalive":-2.7,"runtimeType":"wireGuard"})");
  const auto& wg = *server.as<WireGuardServer>();
  EXPECT_EQ(wg.port, 443);
  EXPECT_EQ(wg.mtu, 1420);
  EXPECT_EQ(wg.persistentKeepalive, -2);
  EXPECT_EQ(read(R"({"id":"m","name":"n","address":"a","port":1,"uuid":"u","alterId":3.99,)"
                 R"("runtimeType":"vmess"})")
                .as<VmessServer>()
                ->alterId,
            3);
}

TEST(ServerJson, UnknownTagIsAConversionErrorQuotingTheTag) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"id":"w","runtimeType":"WireGuard"})", "Invalid union type \"WireGuard\"!"},
      {R"({"id":"w"})", "Invalid union type \"null\"!"},
      {R"({"id":"w","runtimeType":null})", "Invalid union type \"null\"!"},
      {R"({"id":"w","runtimeType":7})", "Invalid union type \"7\"!"},
  };
  for (const auto& c : cases) {
    try {
      read(c.json);
      ADD_FAILURE() << c.json;
    } catch (const platform::JsonConversionError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.key(), "runtimeType");
      EXPECT_EQ(e.className(), "Server");
    }
  }
}

TEST(ServerJson, MistypedOrMissingKeysMakeTheRecordUnreadable) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"id":"s","name":"n","address":"a","method":"m","password":"p","runtimeType":"shadowsocks"})",
       "key 'port': expected int, got nothing"},
      {R"({"id":"s","name":"n","address":"a","port":"443","method":"m","password":"p",)"
       R"("runtimeType":"shadowsocks"})",
       "key 'port': expected int, got string"},
      {R"({"id":"s","name":null,"address":"a","port":1,"method":"m","password":"p",)"
       R"("runtimeType":"shadowsocks"})",
       "key 'name': expected string, got null"},
      {R"({"id":"h","name":"n","address":"a","port":1,"password":"p","insecure":"true",)"
       R"("runtimeType":"hysteria2"})",
       "key 'insecure': expected bool, got string"},
      {R"({"id":"v","name":"n","address":"a","port":1,"uuid":"u","sni":5,"runtimeType":"vless"})",
       "key 'sni': expected string, got int"},
      {R"({"id":"w","name":"n","address":"a","port":1,"privateKey":"k","peerPublicKey":"p",)"
       R"("dns":["1.1.1.1",8],"runtimeType":"wireGuard"})",
       "key 'dns': expected list of string, got list with int"},
  };
  for (const auto& c : cases) {
    try {
      read(c.json);
      ADD_FAILURE() << c.json;
    } catch (const platform::JsonReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Server, EqualityAndHashCoverKindAndEveryField) {
  const Server a = ShadowsocksServer{.id = "1", .name = "a", .address = "h", .port = 1};
  const Server renamed = a.copyWith(std::nullopt, "b");
  const Server otherKind = TrojanServer{.id = "1", .name = "a", .address = "h", .port = 1};
  const Server vless = VlessServer{.id = "1", .name = "a", .address = "h", .port = 1};
  const Server vlessWithSni =
      VlessServer{.id = "1", .name = "a", .address = "h", .port = 1, .sni = "s"};
  EXPECT_EQ(a, read(write(a)));
  EXPECT_EQ(std::hash<Server>{}(a), std::hash<Server>{}(read(write(a))));
  EXPECT_NE(a, renamed);
  EXPECT_NE(a, otherKind);
  EXPECT_NE(vless, vlessWithSni);

  std::unordered_set<Server> set{a, renamed, otherKind, vless, vlessWithSni, read(write(a))};
  EXPECT_EQ(set.size(), 5u);
}

TEST(Server, CopyWithReplacesOnlyIdAndName) {
  const Server original = read(kFullRecords[1]);
  const Server renamed = original.copyWith(std::nullopt, "Другое имя");
  EXPECT_EQ(renamed.name(), "Другое имя");
  EXPECT_EQ(renamed.outboundTag(), "srv-v-1");
  EXPECT_EQ(renamed.copyWith(std::nullopt, original.name()), original);

  const Server moved = original.copyWith("v-2");
  EXPECT_EQ(moved.outboundTag(), "srv-v-2");
  EXPECT_EQ(moved.name(), original.name());
}

TEST(Server, MapRunsTheHandlerOfTheKind) {
  std::vector<std::string> seen;
  for (const auto& json : kFullRecords) {
    seen.push_back(
        read(json).map([](const WireGuardServer& s) { return "wireGuard " + s.peerPublicKey; },
                       [](const VlessServer& s) { return "vless " + s.security; },
                       [](const ShadowsocksServer& s) { return "shadowsocks " + s.method; },
                       [](const TrojanServer& s) { return "trojan " + s.network; },
                       [](const VmessServer& s) { return "vmess " + s.network; },
                       [](const Hysteria2Server& s) { return "hysteria2 " + s.obfs; },
                       [](const TuicServer& s) { return "tuic " + s.congestionControl; }));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{std::string("wireGuard ") + kServerPublicKey, "vless reality",
                                      "shadowsocks chacha20-ietf-poly1305", "trojan ws",
                                      "vmess grpc", "hysteria2 salamander", "tuic cubic"}));
}

TEST(Server, TextFormLeavesOutEveryCredential) {
  const std::vector<std::string> secrets = {
      kClientPrivateKey, kPresharedKey,      "b831381d-6324-4d53-ad4f-8cda48b30811",
      "ss-secret-pass",  "tr-secret-pass",   "a3482e88-686a-4a58-8126-99c9df64b7bf",
      "hy-secret-pass",  "obfs-secret-pass", "0d6d1a2c-7f57-4b9c-9a3a-2d2f5c7e9b11",
      "tu-secret-pass"};
  for (const auto& json : kFullRecords) {
    const Server server = read(json);
    const std::string text = server.toString();
    EXPECT_TRUE(text.starts_with("Server." + std::string(server.runtimeType()) +
                                 "(id: " + server.id() + ", name: " + server.name() +
                                 ", address: " + server.address() +
                                 ", port: " + std::to_string(server.port())))
        << text;
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  EXPECT_EQ(read(kFullRecords[0]).toString(),
            std::string("Server.wireGuard(id: wg-1, name: Home, address: vpn.example.net, "
                        "port: 51820, peerPublicKey: ") +
                kServerPublicKey +
                ", localAddresses: [10.8.0.2/32, fd00::2/128], allowedIps: [0.0.0.0/0], "
                "dns: [1.1.1.1], mtu: 1420, persistentKeepalive: 25)");
  EXPECT_EQ(read(kFullRecords[5]).toString(),
            "Server.hysteria2(id: h-1, name: hy, address: hy.example.net, port: 8443, sni: null, "
            "insecure: true, obfs: salamander, upMbps: 100, downMbps: null)");
}

}  // namespace
}  // namespace app
