// The user's own servers on the client side: the server list, the routes the tunnel takes and
// the connects they lead to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/models/server_config_error.h"
#include "app/features/myserver/my_server_fixture.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/myserver/self_server_configs.h"
#include "app/features/providers/routing_providers.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr const char* kLink =
    "vless://11111111-2222-4333-8444-555555555555@home.example:443?type=tcp&security=reality"
    "&pbk=pk&sni=www.microsoft.com&flow=xtls-rprx-vision&lan=192.168.1.0%2F24#Home";

// The helpers read the providers anew at each call, so a check sees what the last operation left.
// Connects are counted as startVpn calls, which makes the expected numbers running totals within a
// test.
class SelfServerClientSideTest : public testing::MyServerFixture {
 protected:
  std::vector<Server> servers() { return container().read(serversProvider); }
  std::optional<std::string> selection() { return container().read(defaultServerIdProvider); }
  std::optional<std::string> homeRoute() { return container().read(homeRouteServerIdProvider); }
  std::size_t connects() { return callsOf("startVpn").size(); }
};

TEST_F(SelfServerClientSideTest, AddingALinkTwiceKeepsOneEntryAndItsLan) {
  // The blanks and the newline around the link must not hinder parsing or the comparison with the
  // second add.
  const std::string id = run(proxy().addFromLink(std::string("  ") + kLink + "\n", "My server"));
  const std::string again = run(proxy().addFromLink(kLink, "Renamed"));
  EXPECT_EQ(again, id);
  ASSERT_EQ(servers().size(), 1u);
  EXPECT_EQ(servers()[0].name(), "Renamed");
  EXPECT_THAT(container().read(myServerIdsProvider), ElementsAre(id));
  EXPECT_THAT(container().read(homeLanSubnetsProvider), ElementsAre(Pair(id, "192.168.1.0/24")));

  // Same host and port with another uuid: the credential alone makes it a separate entry.
  std::string other(kLink);
  other.replace(other.find("11111111"), 8, "99999999");
  const std::string second = run(proxy().addFromLink(other, std::nullopt));
  EXPECT_NE(second, id);
  EXPECT_EQ(servers().size(), 2u);

  SelfServerWgParams wg{.privateKey = "c2UcjgRrGMAvbKCgrTKlf5B8JIOgWDH3wEGcJQqfqup=",
                        .publicKey = "c2VydmVyLXB1YmxpYy1rZXktMzItYnl0ZXMtbG9uZyE=",
                        .lanSubnet = "192.168.5.0/24"};
  const WgPeer peer{.name = "me",
                    .privateKey = "cGrcmgZpjJVpmjT3KV4uTMgqPfNcXnh2VUKpxI3aYgU=",
                    .address = "10.66.0.2"};
  // The generated peer file is fed back in, so the "# lan=" line is checked from its writer to its
  // reader.
  const std::string fromFile =
      run(proxy().addFromLink(buildWgPeerConf(wg, peer, "203.0.113.7"), "WG"));
  EXPECT_EQ(container().read(homeLanSubnetsProvider).at(fromFile), "192.168.5.0/24");
  // The bad link throws before anything is added, which is why the count below is still three.
  EXPECT_THROW(run(proxy().addFromLink("vless://@:0", std::nullopt)), ServerConfigFormatError);
  EXPECT_EQ(servers().size(), 3u);
}

TEST_F(SelfServerClientSideTest, SavedOwnServerIsTheHomeRouteUnlessItCarriesTheInternet) {
  choice_->resolved = {std::string("nl")};
  finish(container().read(defaultServerIdProvider.notifier())->set("nl"));
  addServers({testing::nlServer()});
  container().invalidate(serversProvider);
  const std::string id = run(proxy().addFromLink(kLink, "Home"));

  // The new server is not an exit yet, so it becomes the home route while nl keeps the selection.
  run(proxy().connectToSaved(id));
  EXPECT_EQ(homeRoute(), id);
  EXPECT_EQ(selection(), "nl");
  EXPECT_EQ(connects(), 1u);

  run(proxy().setInternetViaServer(id, true));
  EXPECT_EQ(homeRoute(), std::nullopt);
  EXPECT_EQ(selection(), id);
  EXPECT_EQ(connects(), 2u) << "allowed while down: connects through it at once";

  tunnelIs("connected");
  // It was the only exit, so no other can take its place: the selection falls back to the
  // automatic one and the server turns into the home route.
  run(proxy().setInternetViaServer(id, false));
  EXPECT_EQ(selection(), "__auto_foreign__");
  EXPECT_EQ(homeRoute(), id);
  EXPECT_EQ(connects(), 3u) << "a running tunnel takes the new routes";

  // Once it is an exit, connecting to it keeps it selected and must not bring the home route back.
  run(proxy().setInternetViaServer(id, true));
  run(proxy().connectToSaved(id));
  EXPECT_EQ(selection(), id);
  EXPECT_EQ(homeRoute(), std::nullopt);
}

TEST_F(SelfServerClientSideTest, ConnectingToThisServerNeedsItsLinkAndReusesItsEntry) {
  // Nothing is configured yet, so there is no link, and the failure must leave the list empty.
  EXPECT_THROW(run(proxy().connectToThisServer()), std::logic_error);
  EXPECT_TRUE(servers().empty());

  // A separate repository object lets the test check the stored values and not just the
  // controller's state.
  SelfServerRepository ssRepo(repo());
  run(proxy().updateParams({.uuid = "11111111-2222-4333-8444-555555555555",
                            .privateKey = "k",
                            .publicKey = "pk",
                            .port = 8443}));
  run(proxy().setManualHost("home.example"));
  const std::string id = run(proxy().connectToThisServer());
  EXPECT_EQ(ssRepo.localServerId(), id);
  EXPECT_EQ(selection(), id);
  EXPECT_EQ(connects(), 1u);
  // The second call finds the remembered id in the list and updates that entry.
  EXPECT_EQ(run(proxy().connectToThisServer()), id);
  EXPECT_EQ(servers().size(), 1u);

  // The trimmed name has to reach three places: the list entry, the controller's state and the
  // stored record.
  run(proxy().renameServer(id, "  Dacha "));
  EXPECT_EQ(servers()[0].name(), "Dacha");
  EXPECT_EQ(proxyState().params.name, "Dacha") << "links and the entry keep one name";
  EXPECT_EQ(run(ssRepo.load()).name, "Dacha");
}

TEST_F(SelfServerClientSideTest, ForgettingTheHomeRouteClearsEveryHolderAtOnce) {
  const std::string id = run(proxy().addFromLink(kLink, "Home"));
  run(proxy().setLanProbe(id, " 192.168.1.10:22 "));
  // Disabling a server that was never an exit still makes it the home route, a short way to set
  // one up without connecting.
  run(proxy().setInternetViaServer(id, false));
  EXPECT_EQ(homeRoute(), id);
  EXPECT_THAT(container().read(homeLanProbesProvider), ElementsAre(Pair(id, "192.168.1.10:22")));

  // The holders were read above or are read below without an explicit invalidation by the test, so
  // stale values would show here.
  run(proxy().forget(id));
  EXPECT_TRUE(servers().empty());
  EXPECT_TRUE(container().read(myServerIdsProvider).empty());
  EXPECT_EQ(homeRoute(), std::nullopt);
  EXPECT_TRUE(container().read(homeLanSubnetsProvider).empty());
  EXPECT_TRUE(container().read(homeLanProbesProvider).empty());
  EXPECT_TRUE(container().read(internetRouteServerIdsProvider).empty());
}

TEST(MyServerPickerTest, DefaultTargetAndCandidates) {
  const std::vector<std::string> own{"a", "b"};
  // A given id is preferred, and with both absent the first own server is taken. The automatic
  // selection comes back unchanged. An empty list of own servers throws even though an id is
  // given.
  EXPECT_EQ(myServerPickerDefaultTarget(std::nullopt, "b", own), "b");
  EXPECT_EQ(myServerPickerDefaultTarget("a", std::nullopt, own), "a");
  EXPECT_EQ(myServerPickerDefaultTarget(std::nullopt, std::nullopt, own), "a");
  EXPECT_EQ(myServerPickerDefaultTarget(std::nullopt, "__auto_foreign__", own), "__auto_foreign__");
  EXPECT_THROW(myServerPickerDefaultTarget(std::nullopt, "a", {}), std::invalid_argument);

  // One of the two entries carries the own id "a". With no first id and the automatic selection a
  // single entry is left; the other two cases return the whole list.
  const std::vector<Server> all{testing::nlServer(), testing::nlServer().copyWith("a")};
  EXPECT_EQ(serversForMyServerMode(std::nullopt, "__auto_foreign__", own, all).size(), 1u);
  EXPECT_EQ(serversForMyServerMode("a", "__auto_foreign__", own, all), all);
  EXPECT_EQ(serversForMyServerMode(std::nullopt, "nl", own, all), all);
}

}  // namespace
}  // namespace app
