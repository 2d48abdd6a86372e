/*
 * Tests the endpoint functions on fixed inputs, and the LAN search and passport probe against real
 * HTTP servers on the loopback address. LanProbeTest starts a sync device before each test and
 * stops it afterwards, so the probes have a genuine peer to find. Other servers are set up inside
 * the tests that need them. Coroutines are driven to their result with finish.
 */
#include "app/features/fileserver/direct_endpoints.h"

#include <gtest/gtest.h>

#include "app/core/storage/storage_test_support.h"
#include "app/features/fileserver/lan_peer_discovery.h"
#include "app/features/fileserver/sync_test_support.h"
#include "platform/http/http_server.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

TEST(DirectEndpoints, InterfacesGiveLanUrlsVirtualOnesLastAndTunnelEntries) {
  std::vector<platform::net::NetworkInterface> interfaces;
  // The input order is deliberately unlike the expected one, with a virtual adapter first, so that
  // the sorting shows.
  for (const auto& [name, addresses] : std::vector<std::pair<std::string, Strings>>{
           {"docker0", {"172.17.0.1"}},
           {"eth1", {"10.1.2.3"}},
           {"vboxnet0", {"192.168.99.1"}},
           {"eth2", {"192.168.56.1"}},
           {"wlan0", {"192.168.1.20", "8.8.8.8"}},
           {"wg0", {"10.8.0.2"}},
           {"tap0", {"10.9.0.2"}},
           {"ppp0", {"10.10.0.2"}},
       }) {
    auto& interface = interfaces.emplace_back(platform::net::NetworkInterface{name, {}});
    for (const auto& address : addresses) interface.addresses.push_back({.address = address});
  }
  auto record = enumerateAddresses(interfaces, 8080);
  EXPECT_EQ(record.lan,
            (Strings{"http://192.168.1.20:8080", "http://10.1.2.3:8080", "http://172.17.0.1:8080",
                     "http://192.168.99.1:8080", "http://192.168.56.1:8080"}));
  EXPECT_EQ(record.tunnel, Strings{"t:10.8.0.2:8080"});
  EXPECT_EQ(publishedEndpoints(record),
            (Strings{"192.168.1.20:8080", "10.1.2.3:8080", "172.17.0.1:8080", "192.168.99.1:8080",
                     "192.168.56.1:8080", "t:10.8.0.2:8080"}));
}

TEST(DirectEndpoints, PrivateAddresses) {
  for (const char* yes : {"10.0.0.1", "172.16.0.1", "172.31.255.1", "192.168.0.1"}) {
    EXPECT_TRUE(isPrivateV4(yes)) << yes;
  }
  // 172.15 and 172.32 lie just outside the 172.16 to 172.31 range; "10.0.0" lacks a fourth part.
  for (const char* no : {"172.15.0.1", "172.32.0.1", "10.0.0", "8.8.8.8", "192.169.0.1", ""}) {
    EXPECT_FALSE(isPrivateV4(no)) << no;
  }
}

TEST(DirectEndpoints, StoredFormKeepsOnlyUsableMembers) {
  // "d8" survives with one endpoint: the empty string and the number are skipped. An empty key, an
  // empty array and a value that is no array each lose their entry.
  auto loaded =
      decodeDirectEndpoints(R"({"":["10.0.0.1:1"],"d2":[],"d8":["","10.0.0.5:8080",3],"d9":"x"})");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded["d8"], Strings{"10.0.0.5:8080"});
  EXPECT_TRUE(decodeDirectEndpoints("{not json").empty());
  EXPECT_EQ(encodeDirectEndpoints({}), "");
  auto text = encodeDirectEndpoints({{"d41", {"192.168.1.20:8080", "t:10.8.0.3:8080"}}});
  EXPECT_EQ(text, R"({"d41":["192.168.1.20:8080","t:10.8.0.3:8080"]})");
  EXPECT_EQ(decodeDirectEndpoints(text).at("d41").size(), 2u);
}

TEST(LanPeerDiscovery, TargetsSkipOwnAddressesBadPortsAndStopAt900) {
  auto targets = LanPeerDiscovery::targetsFor({"192.168.1.20", " 192.168.1.30 ", "10.0.0"},
                                              {0, 8080, 8080, 70000});
  // Both complete addresses share one network and a single port remains: 254 hosts less the two
  // own addresses make 252.
  ASSERT_EQ(targets.size(), 252u);
  EXPECT_EQ(targets.front(), "192.168.1.1:8080");
  EXPECT_EQ(targets.back(), "192.168.1.254:8080");
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "192.168.1.20:8080"), 0);

  auto many = LanPeerDiscovery::targetsFor({"10.0.0.1", "10.0.1.1"}, {1, 2});
  ASSERT_EQ(many.size(), LanPeerDiscovery::mostTargets);
  EXPECT_EQ(many[253], "10.0.1.2:1") << "port first, then network, then host";
}

class LanProbeTest : public testing::StoreFixture {
 protected:
  // The server must be running before target() is called, since the port is read from it.
  LanProbeTest() : peer_(dir(), "d9") { finish(peer_.start()); }
  ~LanProbeTest() override { finish(peer_.stop()); }

  std::string target() const { return "127.0.0.1:" + std::to_string(peer_.server->boundPort()); }

  sync_testing::Device peer_;
};

// The server answers its passport only to a caller with the slot's credentials; those go only
// to a server that first answered as a file server of this system.
TEST_F(LanProbeTest, TheProbeLearnsThePassportWithTheSlotsCredentials) {
  EXPECT_EQ(finish(probeLanPassport(target(), "tok", {"sync", "pass"})), "tok/d9");
  EXPECT_EQ(finish(probeLanPassport(target(), "tok", {"sync", "wrong"})), std::nullopt);
  EXPECT_EQ(finish(probeLanPassport("127.0.0.1:1", "tok", {"sync", "pass"})), std::nullopt);
}

// Any other server on the LAN, whatever it answers, never sees the slot's password.
TEST_F(LanProbeTest, OtherServersNeverGetTheCredentials) {
  struct Case {
    int status;
    platform::http::ServerHeaders headers;
  };
  const Case cases[] = {
      {200, {}},
      {401, {{"www-authenticate", "Basic realm=\"router\""}}},
      {404, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> authorizations;
    // Port 0 lets the system pick a free port, which is read back below.
    platform::http::HttpServer stranger(
        "127.0.0.1", 0, [&](platform::http::ServerExchange& e) -> ui::Task<void> {
          // A missing header is recorded as an empty string, so every request leaves an entry. The
          // single empty entry expected below shows both that exactly one request came and that it
          // carried no credentials.
          authorizations.emplace_back(e.header("authorization").value_or(""));
          co_await e.respond(c.status, c.headers);
        });
    auto target = "127.0.0.1:" + std::to_string(stranger.port());
    EXPECT_EQ(finish(probeLanPassport(target, "tok", {"sync", "pass"})), std::nullopt);
    EXPECT_EQ(authorizations, std::vector<std::string>{""}) << c.status;
  }
}

TEST_F(LanProbeTest, TheSearchFindsWantedPassportsOnly) {
  std::vector<std::string> asked;
  LanPeerDiscovery discovery(
      [&](std::string target) -> ui::Task<std::optional<std::string>> {
        asked.push_back(target);
        if (target == "real") {
          // The lambda's parameter hides the fixture's target(), hence the explicit this.
          auto probe = probeLanPassport(this->target(), "tok", {"sync", "pass"});
          co_return co_await probe;
        }
        if (target == "stranger") co_return "tok/d5";
        co_return std::nullopt;
      },
      1);
  auto found = finish(discovery.find({"none", "stranger", "real", "after"}, {"tok/d9"}));
  // "stranger" does answer with a passport, but not a wanted one, so it is left out of the result
  // and the search goes on to "real". "after" is never asked.
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"tok/d9", "real"}}));
  EXPECT_EQ(asked.size(), 3u) << "the search stops once every wanted passport is found";
  EXPECT_TRUE(finish(discovery.find({}, {"tok/d9"})).empty());
}

}  // namespace
}  // namespace app
