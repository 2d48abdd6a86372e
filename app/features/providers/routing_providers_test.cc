/*
 * Drives the routing and server state holders and checks three things side by side: the published
 * state, the repository behind it and the platform calls recorded by the fixture. Each test takes
 * a notifier, runs its write task to the end on the test loop, and only then reads the results,
 * since a write is complete only when its task is. Steps inside a test build on one another, while
 * the fixture is made anew for each test. The split tunnel tests also depend on the connection
 * state set through tunnelIs, which decides whether a change restarts the tunnel.
 */
#include "app/features/providers/routing_providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/storage/force_tunnel_list.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using Ids = std::vector<std::string>;

// Only the id and the name vary, so a server built again with the same arguments can stand as the
// expected value in a comparison of whole lists.
Server vless(std::string id, std::string name = "v") {
  return VlessServer{.id = std::move(id),
                     .name = std::move(name),
                     .address = "v.example.net",
                     .port = 443,
                     .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811"};
}

class RoutingProvidersTest : public testing::VpnSideFixture {
 protected:
  // The plain auto return type drops any reference, so the caller gets a value of its own, read at
  // the moment of the call.
  template <class P>
  auto state(const P& provider) {
    return container().read(provider);
  }
  // Gives the object whose methods write, where state() gives only the value last published.
  template <class P>
  auto notifier(const P& provider) {
    return container().read(provider.notifier());
  }
};

TEST_F(RoutingProvidersTest, ServerListPublishesWhatTheStoreKeeps) {
  auto servers = notifier(serversProvider);
  EXPECT_TRUE(state(serversProvider).empty());
  run(servers->add(vless("a")));
  run(servers->add(vless("b")));
  // The id is that of the first server, so the entry is replaced in its place: index 0 is still
  // "a", now under the new name.
  run(servers->update(vless("a", "renamed")));
  EXPECT_EQ(state(serversProvider), serverRepo_->getAll());
  EXPECT_EQ(state(serversProvider).at(0).name(), "renamed");
  run(servers->remove("a"));
  EXPECT_EQ(state(serversProvider), (std::vector<Server>{vless("b")}));
  EXPECT_EQ(serverRepo_->getAll(), state(serversProvider));
}

TEST_F(RoutingProvidersTest, IdSetsCopyTheStateAfterTheWrite) {
  auto ru = notifier(ruServerIdsProvider);
  run(ru->add("a"));
  // Adding the same id again must leave a single entry in both the state and the repository.
  run(ru->add("a"));
  EXPECT_EQ(state(ruServerIdsProvider), Ids{"a"});
  EXPECT_EQ(repo().getRuServerIds(), Ids{"a"});

  // Started together, both adds end in the set.
  auto first = ui::start(ru->add("b"));
  auto second = ui::start(ru->add("c"));
  // Both tasks advance on the same loop, so their steps can interleave. Waiting for just one could
  // check the set before the other add has ended.
  loop_.runUntil([&] { return first.isCompleted() && second.isCompleted(); });
  EXPECT_THAT(state(ruServerIdsProvider), ::testing::UnorderedElementsAre("a", "b", "c"));

  // Whichever of "b" and "c" landed first, taking "b" out leaves "a" before "c", so the order can
  // be compared again here.
  run(ru->remove("b"));
  EXPECT_EQ(state(ruServerIdsProvider), (Ids{"a", "c"}));
  EXPECT_EQ(repo().getRuServerIds(), (Ids{"a", "c"}));

  // Every set holder writes its own set.
  run(notifier(managedServerIdsProvider)->add("m"));
  run(notifier(proxyServerIdsProvider)->add("p"));
  run(notifier(nonForeignServerIdsProvider)->add("n"));
  run(notifier(whitelistServerIdsProvider)->add("w"));
  // Each getter must return its own letter alone; two holders writing under one key would show up
  // here as a mixed or overwritten list.
  EXPECT_EQ(repo().getManagedServerIds(), Ids{"m"});
  EXPECT_EQ(repo().getProxyServerIds(), Ids{"p"});
  EXPECT_EQ(repo().getNonForeignServerIds(), Ids{"n"});
  EXPECT_EQ(repo().getWhitelistServerIds(), Ids{"w"});
  EXPECT_EQ(state(whitelistServerIdsProvider), Ids{"w"});
}

TEST_F(RoutingProvidersTest, ValuesAreStoredThenPublished) {
  run(notifier(defaultServerIdProvider)->set("a"));
  EXPECT_EQ(state(defaultServerIdProvider), "a");
  // Clearing the choice takes the key out of the store instead of leaving an empty value under it.
  run(notifier(defaultServerIdProvider)->set(std::nullopt));
  EXPECT_EQ(state(defaultServerIdProvider), std::nullopt);
  EXPECT_FALSE(store().containsKey("skelvan.routing.default_server.v1"));

  run(notifier(adBlockModeProvider)->set(AdBlockMode::geosite));
  run(notifier(ruWideDomainsProvider)->set(true));
  run(notifier(killSwitchProvider)->set(true));
  EXPECT_EQ(state(adBlockModeProvider), AdBlockMode::geosite);
  EXPECT_EQ(repo().getAdBlockMode(), AdBlockMode::geosite);
  EXPECT_TRUE(state(ruWideDomainsProvider));
  EXPECT_TRUE(repo().getRuWideDomains());
  EXPECT_TRUE(state(killSwitchProvider));
  EXPECT_TRUE(repo().getKillSwitch());

  // The group name is trimmed on the way in, so the state holds "Europe" without the blanks.
  run(notifier(serverGroupsProvider)->set("a", " Europe "));
  EXPECT_EQ(state(serverGroupsProvider), (ServerGroups{{"a", "Europe"}}));

  // The three steps work on one list: the server list gives vk.com and ya.ru, " Mail.RU " is
  // trimmed and lowered to mail.ru, and removing ya.ru leaves vk.com and mail.ru.
  run(notifier(ruDomainsProvider)->setServerList({"vk.com", "ya.ru"}));
  run(notifier(ruDomainsProvider)->addDomain(" Mail.RU "));
  run(notifier(ruDomainsProvider)->removeDomain("ya.ru"));
  EXPECT_EQ(state(ruDomainsProvider), (Ids{"vk.com", "mail.ru"}));

  run(notifier(forceTunnelProvider)->setServerList({"example.org"}));
  EXPECT_EQ(state(forceTunnelProvider), Ids{"example.org"});
  // An empty server list does not publish an empty state: the built-in list takes its place.
  run(notifier(forceTunnelProvider)->setServerList({}));
  EXPECT_EQ(state(forceTunnelProvider), builtInForceTunnelList());

  run(notifier(routingRulesProvider)
          ->upsert({.packageName = "org.a", .target = RouteTarget::direct}));
  // The package name identifies a rule, so this second upsert turns direct into block and one rule
  // remains.
  run(notifier(routingRulesProvider)
          ->upsert({.packageName = "org.a", .target = RouteTarget::block}));
  EXPECT_EQ(state(routingRulesProvider),
            (std::vector<AppRouteRule>{{.packageName = "org.a", .target = RouteTarget::block}}));
  run(notifier(routingRulesProvider)->remove("org.a"));
  EXPECT_TRUE(state(routingRulesProvider).empty());

  // Nothing of these reaches the tunnel by itself.
  EXPECT_TRUE(callsOf("stopVpn").empty());
  EXPECT_TRUE(callsOf("startVpn").empty());
}

TEST_F(RoutingProvidersTest, LivenessMarksNeedAnId) {
  auto liveness = notifier(serverLivenessProvider);
  // An empty id is dropped before the write, so not even the key appears in the store.
  run(liveness->mark("", true));
  EXPECT_FALSE(store().containsKey("skelvan.servers.liveness.v1"));
  EXPECT_TRUE(state(serverLivenessProvider).empty());
  run(liveness->mark("a", true));
  EXPECT_EQ(state(serverLivenessProvider), Ids{"a"});
  // The state lists just the ids marked true; a false mark takes the id out.
  run(liveness->mark("a", false));
  EXPECT_TRUE(state(serverLivenessProvider).empty());
}

TEST_F(RoutingProvidersTest, FailedWriteKeepsTheStateAndTheTunnel) {
  tunnelIs("connected");
  run(notifier(splitTunnelProvider)->setPackages({"org.a"}));
  // Counted after the setup change, so that starts belonging to it are not blamed on the failing
  // writes below.
  std::size_t starts = callsOf("startVpn").size();
  // With the directory gone the writes throw. The state must then still hold the old value, which
  // requires storing before publishing.
  std::filesystem::remove_all(dir());

  EXPECT_THROW(run(notifier(adBlockModeProvider)->set(AdBlockMode::geosite)), std::system_error);
  EXPECT_EQ(state(adBlockModeProvider), AdBlockMode::off);
  EXPECT_THROW(run(notifier(splitTunnelProvider)->setEnabled(true)), std::system_error);
  EXPECT_FALSE(state(splitTunnelProvider).enabled);
  EXPECT_EQ(callsOf("startVpn").size(), starts);
  // Put back so that whatever runs after the test body finds the directory in place.
  std::filesystem::create_directories(dir());
}

TEST_F(RoutingProvidersTest, SplitTunnelChangeRestartsOnlyARunningTunnel) {
  finish(serverRepo_->add(vless("a")));
  auto split = notifier(splitTunnelProvider);
  // "x" is given twice, so the later removal has to leave "y" and "z" with no second "x" behind.
  run(split->setPackages({"x", "y", "x", "z"}));
  EXPECT_TRUE(callsOf("startVpn").empty()) << "disconnected: no restart";

  tunnelIs("connected");
  run(split->removePackage("x"));
  EXPECT_EQ(state(splitTunnelProvider).packages, (Ids{"y", "z"}));
  EXPECT_EQ(repo().getSplitTunnel(), state(splitTunnelProvider));
  // One change on a connected tunnel makes one restart, seen as one stop and one start.
  EXPECT_EQ(callsOf("stopVpn").size(), 1u);
  ASSERT_EQ(callsOf("startVpn").size(), 1u);
  // The stored packages are "y" and "z", yet the start carries an empty list, because packages are
  // handed over only while the split is enabled.
  EXPECT_EQ(*callsOf("startVpn")[0].args.asMap().find("splitPackages"), ui::Value(ui::List{}))
      << "split still disabled";

  // Each change is awaited before the next and brings its own start, so the count goes from 1 to
  // 4. Clearing empties the packages but keeps the enabled flag and the mode.
  run(split->setEnabled(true));
  run(split->setMode(SplitTunnelMode::include));
  run(split->clear());
  EXPECT_EQ(state(splitTunnelProvider), (SplitTunnelConfig{true, SplitTunnelMode::include, {}}));
  EXPECT_EQ(callsOf("startVpn").size(), 4u);
  // Index 1 is the start caused by setEnabled(true), the first with the split on and still before
  // clear().
  EXPECT_EQ(*callsOf("startVpn")[1].args.asMap().find("splitPackages"),
            ui::Value(ui::List{"y", "z"}));
}

TEST_F(RoutingProvidersTest, QuickSplitChangesEachKeepTheOneBefore) {
  finish(serverRepo_->add(vless("a")));
  tunnelIs("connected");
  auto split = notifier(splitTunnelProvider);
  // All four changes are started before any is awaited. A change computed from a config read too
  // early would write back old values over the fields set by the others.
  auto enable = ui::start(split->setEnabled(true));
  auto include = ui::start(split->setMode(SplitTunnelMode::include));
  auto pick = ui::start(split->setPackages({"org.a", "org.b"}));
  auto drop = ui::start(split->removePackage("org.a"));
  loop_.runUntil([&] {
    return enable.isCompleted() && include.isCompleted() && pick.isCompleted() &&
           drop.isCompleted();
  });

  // Enabled comes from the first change, include from the second, and "org.b" is what the third
  // picked less what the fourth dropped.
  const SplitTunnelConfig all{true, SplitTunnelMode::include, {"org.b"}};
  EXPECT_EQ(state(splitTunnelProvider), all);
  EXPECT_EQ(repo().getSplitTunnel(), all);
  ASSERT_FALSE(callsOf("startVpn").empty());
  // How many restarts overlapping changes cause is left open; what matters is that the last start
  // carries the final list.
  EXPECT_EQ(*callsOf("startVpn").back().args.asMap().find("splitPackages"),
            ui::Value(ui::List{"org.b"}));
}

TEST_F(RoutingProvidersTest, RouteTargetRewritesTheDomesticAppRules) {
  finish(serverRepo_->add(vless("ru-1")));
  finish(repo().addRuApp("ru.bank"));
  // Adding the app writes no rule by itself; the rule appears once a target is set.
  EXPECT_TRUE(state(routingRulesProvider).empty());

  run(notifier(ruRouteTargetProvider)->set("ru-1"));
  EXPECT_EQ(state(ruRouteTargetProvider), "ru-1");
  EXPECT_EQ(repo().getRuRouteTarget(), "ru-1");
  EXPECT_EQ(state(routingRulesProvider),
            (std::vector<AppRouteRule>{
                {.packageName = "ru.bank", .target = RouteTarget::server, .serverId = "ru-1"}}));

  // Under this target the app has no rule of its own, so the one pointing at "ru-1" must go.
  run(notifier(ruRouteTargetProvider)->set("__auto_foreign__"));
  EXPECT_TRUE(state(routingRulesProvider).empty());
}

}  // namespace
}  // namespace app
