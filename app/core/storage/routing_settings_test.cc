/*
 * Exercises the routing settings through the repository and looks into the store beneath it, so
 * that both the answers and the saved keys and texts are pinned down. Time comes from the
 * fixture's nowMs_, which the tests move by hand to stand exactly on a limit and then just past
 * it. Older keys and damaged values are planted directly in the store, since the repository's
 * setters would not produce them. Where it matters that nothing is saved, watchWrites is called
 * first and writesOf then counts the changes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <random>

#include "app/core/storage/force_tunnel_list.h"
#include "app/core/storage/repository_fixture.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 24 * 60 * kMinute;

// Adds a record of changed keys to the shared fixture, for tests that must prove a call saved
// nothing.
class RoutingSettingsTest : public testing::RepositoryFixture {
 protected:
  // How often a key was written from now on.
  int writesOf(const std::string& key) {
    // Zero until watchWrites has been called, so a test that expects no writes has to start
    // watching first or it proves nothing.
    return static_cast<int>(std::count(changed_.begin(), changed_.end(), key));
  }
  void watchWrites() {
    // Cleared on each call, which keeps the writes of a test's preparation out of the count.
    changed_.clear();
    subscription_ =
        store().changes().listen([this](const std::string& k) { changed_.push_back(k); });
  }

  std::vector<std::string> changed_;
  // Declared after changed_ and therefore destroyed before it, as the listener appends to that
  // vector.
  ui::Subscription subscription_;
};

TEST_F(RoutingSettingsTest, ADeadMarkLastsThirtyMinutesOnTheWallClock) {
  finish(repo().setServerDead("a", true));
  // A mark with "dead" false is stored too but must not be listed.
  finish(repo().setServerDead("b", false));
  // Exactly thirty minutes is still within the limit; the single millisecond added below ends it.
  nowMs_ += 30 * kMinute;
  EXPECT_THAT(repo().getDeadServerIds(), ElementsAre("a"));
  nowMs_ += 1;
  EXPECT_THAT(repo().getDeadServerIds(), IsEmpty());
  EXPECT_TRUE(store().getString("skelvan.servers.liveness.v1")->find("\"a\"") !=
              std::string::npos);  // reading removes nothing
}

// The clock starts at 1700000000000. "old" is exactly 60 minutes old when "hour" is written and
// survives that, but is 61 minutes old when "new" is written and is dropped.
TEST_F(RoutingSettingsTest, MarksOlderThanAnHourGoAtTheNextChange) {
  finish(repo().setServerDead("old", true));
  nowMs_ += 60 * kMinute;
  finish(repo().setServerDead("hour", true));
  nowMs_ += kMinute;
  finish(repo().setServerDead("new", false));
  // Compared as raw text, which also fixes the order of the members and of their fields.
  EXPECT_EQ(*store().getString("skelvan.servers.liveness.v1"),
            R"({"hour":{"dead":true,"at":1700003600000},"new":{"dead":false,"at":1700003660000}})");

  // An empty id is ignored. "hour" is one minute old and dead, while "new" was marked alive.
  finish(repo().setServerDead("", true));
  EXPECT_THAT(repo().getDeadServerIds(), ElementsAre("hour"));
}

// Damage in these three maps costs only their content: they read as empty and the next change
// saves a good map over them, unlike the rules and the split tunnel, which throw.
TEST_F(RoutingSettingsTest, UnreadableMapsReadEmptyAndAreReplaced) {
  for (const char* key :
       {"skelvan.servers.liveness.v1", "skelvan.net.transport.v1", "skelvan.servers.groups.v1"}) {
    finish(store().setString(key, "{broken"));
  }
  // This time the JSON is sound but its entries are not: "x" is no object and "y" has no time.
  // Neither counts as dead.
  finish(store().setString("skelvan.servers.liveness.v1", R"({"x":5,"y":{"dead":true}})"));
  EXPECT_THAT(repo().getDeadServerIds(), IsEmpty());
  EXPECT_EQ(repo().getNetworkTransport("wifi"), std::nullopt);
  EXPECT_THAT(repo().getServerGroups(), IsEmpty());

  finish(repo().setServerDead("a", true));
  finish(repo().setNetworkTransport("wifi", "s"));
  finish(repo().setServerGroup("s", "g"));
  EXPECT_THAT(repo().getDeadServerIds(), ElementsAre("a"));
  EXPECT_EQ(repo().getNetworkTransport("wifi"), "s");
  EXPECT_EQ(repo().getServerGroups(), (ServerGroups{{"s", "g"}}));
}

TEST_F(RoutingSettingsTest, TheServerOfANetworkIsRememberedForThirtyDays) {
  finish(repo().setNetworkTransport("home", "s1"));
  // Neither this call nor the next may store anything, as one lacks the network and the other the
  // server.
  finish(repo().setNetworkTransport("", "s1"));
  finish(repo().setNetworkTransport("cafe", ""));
  EXPECT_EQ(repo().getNetworkTransport(""), std::nullopt);
  EXPECT_EQ(repo().getNetworkTransport("cafe"), std::nullopt);

  // Exactly thirty days after the recording the server is still offered.
  nowMs_ += 30 * kDay;
  EXPECT_EQ(repo().getNetworkTransport("home"), "s1");
  watchWrites();
  finish(repo().setNetworkTransport("home", "s1"));  // same server: time stays
  EXPECT_EQ(writesOf("skelvan.net.transport.v1"), 0);
  // One millisecond past the limit. That nothing comes back also shows that setting the same
  // server above did not renew the time.
  nowMs_ += 1;
  EXPECT_EQ(repo().getNetworkTransport("home"), std::nullopt);

  // "home" is now sixty days and one millisecond old, so recording "office" drops it from the
  // store.
  nowMs_ += 30 * kDay;
  finish(repo().setNetworkTransport("office", "s2"));
  EXPECT_EQ(repo().getNetworkTransport("office"), "s2");
  // Looks at the raw text, because the getter has hidden "home" since the thirty days ran out and
  // could not show whether it is really gone.
  EXPECT_EQ(store().getString("skelvan.net.transport.v1")->find("home"), std::string::npos);
}

TEST_F(RoutingSettingsTest, GroupNamesAreTrimmedAndRewrittenOnlyOnChange) {
  finish(store().setString("skelvan.servers.groups.v1",
                           R"({"a":"Europe","b":5,"c":1.5,"d":true,"e":null,"f":[1,"x"]})"));
  // Covers the text form of each kind of value except an object. The string inside the array
  // appears without quotes.
  EXPECT_EQ(repo().getServerGroups(), (ServerGroups{{"a", "Europe"},
                                                    {"b", "5"},
                                                    {"c", "1.5"},
                                                    {"d", "true"},
                                                    {"e", "null"},
                                                    {"f", "[1, x]"}}));
  watchWrites();
  // Three calls that must not save: the name is equal once trimmed, the number 5 already shows as
  // "5", and "zz" has no group to leave.
  finish(repo().setServerGroup("a", " Europe "));
  finish(repo().setServerGroup("b", "5"));
  finish(repo().setServerGroup("zz", "  "));
  EXPECT_EQ(writesOf("skelvan.servers.groups.v1"), 0);
  // Two real changes, a new name and a removal, make exactly two writes and leave five of the six
  // groups.
  finish(repo().setServerGroup("a", " Asia "));
  finish(repo().setServerGroup("b", ""));
  EXPECT_EQ(writesOf("skelvan.servers.groups.v1"), 2);
  EXPECT_EQ(repo().getServerGroups()[0], (std::pair<std::string, std::string>{"a", "Asia"}));
  EXPECT_EQ(repo().getServerGroups().size(), 5u);
}

TEST_F(RoutingSettingsTest, TheOlderAutoSelectionReadsAsForeign) {
  EXPECT_EQ(repo().getDefaultServerId(), std::nullopt);
  finish(repo().setDefaultServerId("__auto__"));
  EXPECT_EQ(repo().getDefaultServerId(), "__auto_foreign__");
  // Other selections, such as a group, come back exactly as they were stored.
  finish(repo().setDefaultServerId("__group__:Europe"));
  EXPECT_EQ(repo().getDefaultServerId(), "__group__:Europe");
  finish(repo().setDefaultServerId(std::nullopt));
  // Clearing removes the key itself, which reading nullopt through the repository would not prove.
  EXPECT_FALSE(store().containsKey("skelvan.routing.default_server.v1"));

  finish(repo().setLastAutoResolvedId("s1"));
  // The empty id has to erase the "s1" saved just before, not merely be ignored.
  finish(repo().setLastAutoResolvedId(""));
  EXPECT_FALSE(store().containsKey("skelvan.auto.lastResolvedId.v1"));
}

// Each row sets up to three keys, newest first. The rows with "other" show that an unknown mode
// leaves the decision to the flag, and the "srv-1" row that a stored target beats both older keys.
TEST_F(RoutingSettingsTest, RuRouteTargetFallsBackToTheOlderKeys) {
  struct Case {
    std::optional<std::string> target, mode;
    std::optional<bool> bypass;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "__direct__"},
      {"srv-1", "russiaVpn", false, "srv-1"},
      {std::nullopt, "direct", false, "__direct__"},
      {std::nullopt, "foreignVpn", true, "__auto_foreign__"},
      {std::nullopt, "russiaVpn", true, "__auto_ru__"},
      {std::nullopt, "other", true, "__direct__"},
      {std::nullopt, "other", false, "__auto_foreign__"},
      {std::nullopt, std::nullopt, false, "__auto_foreign__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // All rows share one store, so leftovers of the previous row have to go or they would decide
    // the next one.
    for (const char* key :
         {"skelvan.routing.ru_route_target.v1", "skelvan.routing.russia_route_mode.v1",
          "skelvan.routing.bypass_russia.v1"}) {
      finish(store().remove(key));
    }
    if (c.target) finish(store().setString("skelvan.routing.ru_route_target.v1", *c.target));
    if (c.mode) finish(store().setString("skelvan.routing.russia_route_mode.v1", *c.mode));
    if (c.bypass) finish(store().setBool("skelvan.routing.bypass_russia.v1", *c.bypass));
    EXPECT_EQ(repo().getRuRouteTarget(), c.expected);
    // Reading must not save the answer under the new key: the key exists only if the row put it
    // there.
    EXPECT_EQ(store().containsKey("skelvan.routing.ru_route_target.v1"), c.target.has_value());
  }
}

TEST_F(RoutingSettingsTest, TheBuiltInForceTunnelListHoldsDomainsThenTheirNetworksRanges) {
  const auto& list = builtInForceTunnelList();
  // With the 17 ranges counted below, 144 entries are left that are not ranges. Changing the
  // built-in list means changing both numbers here.
  ASSERT_EQ(list.size(), 161u);
  std::set<std::string> unique(list.begin(), list.end());
  EXPECT_EQ(unique.size(), list.size());
  // A slash is what tells an address range from a domain.
  auto isRange = [](const std::string& e) { return e.find('/') != std::string::npos; };
  EXPECT_EQ(std::count_if(list.begin(), list.end(), isRange), 17);
  auto at = [&](const char* entry) { return std::find(list.begin(), list.end(), entry); };
  EXPECT_EQ(at("telegram.org") < at("91.108.4.0/22"), true);
  // The added one takes the last range into the check. Everything from the first to the last of
  // these must be a range, so a domain inserted between them fails the test.
  EXPECT_EQ(std::all_of(at("91.108.4.0/22"), at("185.76.151.0/24") + 1, isRange), true);
  EXPECT_EQ(at("instagram.com") < at("157.240.0.0/16"), true);
  EXPECT_EQ(std::all_of(at("157.240.0.0/16"), at("102.132.96.0/20") + 1, isRange), true);
}

TEST_F(RoutingSettingsTest, AnEmptyForceTunnelListBringsBackTheBuiltInOne) {
  EXPECT_EQ(repo().getForceTunnel(), builtInForceTunnelList());
  // Trimming makes the first entry equal to the last, and both must stay: this list is not reduced
  // to unique entries.
  finish(repo().setForceTunnelServer({" a.com ", "", "10.0.0.0/8", "a.com"}));
  EXPECT_THAT(repo().getForceTunnel(), ElementsAre("a.com", "10.0.0.0/8", "a.com"));
  finish(repo().setForceTunnelServer({" ", ""}));
  // The empty list is really stored. It is the getter that answers with the built-in entries,
  // which the line below confirms.
  EXPECT_EQ(store().getStringList("skelvan.routing.force_tunnel_server.v1"),
            platform::StringList{});
  EXPECT_EQ(repo().getForceTunnel(), builtInForceTunnelList());
}

TEST_F(RoutingSettingsTest, RuDomainsAreNormalisedAndTheEffectiveListHasEachOnce) {
  finish(store().setStringList("skelvan.routing.ru_domains.v1", {"old.ru"}));
  EXPECT_THAT(repo().getRuDomainsServer(), ElementsAre("old.ru"));
  // Once the new key exists, "old.ru" is no longer read. The Cyrillic entry shows that lower case
  // is not limited to ASCII letters.
  finish(repo().setRuDomainsServer({" Ya.RU ", "", "ПРИМЕР.РФ", "vk.com", "mail.ru"}));
  EXPECT_THAT(repo().getRuDomainsServer(), ElementsAre("ya.ru", "пример.рф", "vk.com", "mail.ru"));

  finish(repo().removeRuDomain("VK.com"));
  finish(repo().addRuDomain("  Gosuslugi.RU "));
  // "ya.ru" is already in the server list. It is recorded as added all the same, yet shows once in
  // the effective list, at its server position.
  finish(repo().addRuDomain("ya.ru"));
  finish(repo().addRuDomain(" "));
  EXPECT_THAT(repo().getRuDomainsAdded(), ElementsAre("gosuslugi.ru", "ya.ru"));
  EXPECT_THAT(repo().getRuDomainsRemoved(), ElementsAre("vk.com"));
  EXPECT_THAT(repo().getEffectiveRuDomains(),
              ElementsAre("ya.ru", "пример.рф", "mail.ru", "gosuslugi.ru"));

  // Adding takes "vk.com" off the removed list and removing does the reverse for "ya.ru". The
  // first returns to its place among the server entries, while the second disappears although the
  // server list still names it.
  finish(repo().addRuDomain("VK.COM"));
  finish(repo().removeRuDomain("Ya.ru"));
  EXPECT_THAT(repo().getRuDomainsRemoved(), ElementsAre("ya.ru"));
  EXPECT_THAT(repo().getEffectiveRuDomains(),
              ElementsAre("пример.рф", "vk.com", "mail.ru", "gosuslugi.ru"));
}

TEST_F(RoutingSettingsTest, RuAppsKeepTheirExactIds) {
  finish(store().setStringList("skelvan.routing.ru_bypass_packages.v1", {"ru.old"}));
  EXPECT_THAT(repo().getRuAppsAuto(), ElementsAre("ru.old"));
  // Two ids that differ only in case and a blank one are stored as given. The effective list keeps
  // the first two apart and leaves the blank out.
  finish(repo().setRuAppsAuto({"ru.bank", "Ru.Bank", "", "ru.taxi"}));
  finish(repo().addRuApp("ru.maps"));
  finish(repo().addRuApp("ru.bank"));
  finish(repo().removeRuApp("ru.taxi"));
  finish(repo().addRuApp(""));
  EXPECT_THAT(repo().getEffectiveRuApps(), ElementsAre("ru.bank", "Ru.Bank", "ru.maps"));
  // Adding an application again must lift its earlier removal.
  finish(repo().addRuApp("ru.taxi"));
  EXPECT_THAT(repo().getRuAppsRemoved(), IsEmpty());
}

// Runs the reconciliation four times on one store, each run building on the applied list the
// previous one left: automatic target, direct, an existing server, then a server that does not
// exist.
TEST_F(RoutingSettingsTest, ReconciliationOwnsOnlyTheRulesItWrote) {
  finish(repo().setRuAppsAuto({"ru.bank", "org.mozilla.firefox", "ru.taxi"}));
  const AppRouteRule userRule{"ru.taxi", 7, RouteTarget::block, {}};
  const AppRouteRule otherRule{"com.game", 9, RouteTarget::direct, {}};
  // Saved directly, so the applied list is empty and both rules count as the user's own.
  finish(repo().saveRules({userRule, otherRule}));
  const std::set<std::string, std::less<>> servers{"s1"};
  const std::map<std::string, std::int64_t, std::less<>> uids{{"ru.bank", 1001}};

  // An automatic target writes nothing and leaves the user's rules.
  EXPECT_THAT(finish(repo().reconcileRuAppRules("__auto_foreign__", servers, uids)),
              ElementsAre(userRule, otherRule));

  const AppRouteRule bankDirect{"ru.bank", 1001, RouteTarget::direct, {}};
  const AppRouteRule taxiDirect{"ru.taxi", 0, RouteTarget::direct, {}};
  // The user's block rule for "ru.taxi" gives way to a direct one. Its uid turns from 7 to 0,
  // because uids has no entry for that application. Firefox is in the list but gets no rule, being
  // a browser.
  EXPECT_THAT(finish(repo().reconcileRuAppRules("__direct__", servers, uids)),
              ElementsAre(otherRule, bankDirect, taxiDirect));
  EXPECT_THAT(repo().getRuRuleApplied(), ElementsAre("ru.bank", "ru.taxi"));

  const AppRouteRule bankServer{"ru.bank", 1001, RouteTarget::server, "s1"};
  const AppRouteRule taxiServer{"ru.taxi", 0, RouteTarget::server, "s1"};
  // The rules from the direct run are replaced, not joined by second ones, and keep their order.
  EXPECT_THAT(finish(repo().reconcileRuAppRules("s1", servers, uids)),
              ElementsAre(otherRule, bankServer, taxiServer));

  // A server that is gone: the rules it made go, and nothing is applied any more.
  finish(repo().removeRuApp("ru.taxi"));
  // The two rules go for different reasons: "ru.taxi" is no longer in the effective list, while
  // "ru.bank" still is but "s2" is not among the servers. The rule of "com.game" was never applied
  // by a run and stays.
  EXPECT_THAT(finish(repo().reconcileRuAppRules("s2", servers, uids)), ElementsAre(otherRule));
  EXPECT_THAT(repo().getRuRuleApplied(), IsEmpty());
  EXPECT_THAT(repo().getRules(), ElementsAre(otherRule));
}

TEST_F(RoutingSettingsTest, RuleUpkeepReplacesEveryRuleOfTheApplication) {
  const AppRouteRule a1{"a", 1, RouteTarget::direct, {}};
  const AppRouteRule b{"b", 2, RouteTarget::block, {}};
  const AppRouteRule a2{"a", 1, RouteTarget::server, "s"};
  // saveRules accepts the repeated application, which gives the next call two old rules to clear
  // at once.
  finish(repo().saveRules({a1, b, a1}));
  // The new rule stands at the end, not in the place of either old one.
  EXPECT_THAT(finish(repo().upsertRule(a2)), ElementsAre(b, a2));
  EXPECT_THAT(finish(repo().removeRule("a")), ElementsAre(b));
  EXPECT_THAT(repo().getRules(), ElementsAre(b));
}

TEST_F(RoutingSettingsTest, MalformedRulesAndSplitTunnelReachTheCaller) {
  // A missing key is no damage: both settings read as their empty defaults. Only text that is
  // present and wrong throws below.
  EXPECT_THAT(repo().getRules(), IsEmpty());
  EXPECT_EQ(repo().getSplitTunnel(), SplitTunnelConfig{});
  // One text for each stage of reading: broken JSON, not a list, an item that is no object, and a
  // rule without all its fields.
  for (const char* text : {"[{", "{}", "[1]", R"([{"packageName":"a"}])"}) {
    SCOPED_TRACE(text);
    finish(store().setString("skelvan.routing.rules.v1", text));
    EXPECT_THROW(repo().getRules(), platform::JsonReadError);
    // Changing a rule has to fail as well, and the next check shows why: the damaged text must
    // still be there and not be replaced by a list of one rule.
    EXPECT_THROW(finish(repo().upsertRule({"a", 1, RouteTarget::direct, {}})),
                 platform::JsonReadError);
    EXPECT_EQ(store().getString("skelvan.routing.rules.v1"), text);
  }
  for (const char* text : {"{", "[]", R"({"enabled":"yes"})"}) {
    SCOPED_TRACE(text);
    finish(store().setString("skelvan.split_tunnel.v1", text));
    EXPECT_THROW(repo().getSplitTunnel(), platform::JsonReadError);
  }
  SplitTunnelConfig config{true, SplitTunnelMode::include, {"org.app"}};
  // Saving does not read first, so it succeeds over the malformed text left by the loop.
  finish(repo().setSplitTunnel(config));
  EXPECT_EQ(repo().getSplitTunnel(), config);
}

TEST_F(RoutingSettingsTest, IdSetsKeepInsertionOrderWithoutRepeats) {
  finish(repo().addManagedServerId("b"));
  finish(repo().addManagedServerId("a"));
  // Adding "b" again neither repeats it nor moves it behind "a".
  finish(repo().addManagedServerId("b"));
  finish(repo().addWhitelistServerId("w"));
  EXPECT_THAT(repo().getManagedServerIds(), ElementsAre("b", "a"));
  finish(repo().removeManagedServerId("b"));
  // Removing an unknown id changes nothing and is no error.
  finish(repo().removeManagedServerId("zz"));
  EXPECT_THAT(repo().getManagedServerIds(), ElementsAre("a"));
  EXPECT_THAT(repo().getWhitelistServerIds(), ElementsAre("w"));
  EXPECT_THAT(repo().getRuServerIds(), IsEmpty());
}

// Coordinates come back exactly as they were stored, not one unit in the last place off.
TEST_F(RoutingSettingsTest, MockCoordinatesReadBackExactly) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(55);
  std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180);
  std::vector<MockLocation> locations;
  for (int i = 0; i < 20000; ++i) {
    locations.push_back({"p" + std::to_string(i), latitude(random), longitude(random)});
  }
  finish(repo().setMockFavorites(locations));
  const std::vector<MockLocation> read = repo().getMockFavorites();
  // Stops the test on a size difference, because the loop below indexes both lists by the size of
  // one.
  ASSERT_EQ(read.size(), locations.size());
  int mismatches = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    // Exact comparison is intended, with no tolerance. All mismatches are counted, but only the
    // first five are printed.
    if ((read[i].lat != locations[i].lat || read[i].lng != locations[i].lng) && ++mismatches <= 5) {
      // Seventeen significant digits are enough to tell any two doubles apart, so a difference in
      // the last place is visible in the message.
      ADD_FAILURE() << std::setprecision(17) << locations[i].lat << "," << locations[i].lng
                    << " came back as " << read[i].lat << "," << read[i].lng;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // The active mock is stored under a different key from the favourites, so its exactness is
  // checked separately.
  finish(repo().setActiveMock(locations[7]));
  EXPECT_EQ(repo().getActiveMock()->lat, locations[7].lat);
  EXPECT_EQ(repo().getActiveMock()->lng, locations[7].lng);
}

TEST_F(RoutingSettingsTest, MockLocationsAndPlainValues) {
  finish(repo().setActiveMock(MockLocation{"Moscow", 55.75, 37.61}));
  EXPECT_EQ(repo().getActiveMock()->name, "Moscow");
  finish(repo().setActiveMock(std::nullopt));
  EXPECT_FALSE(store().containsKey("skelvan.mock.active.v1"));
  // Text that does not decode reads as no mock at all and does not throw.
  finish(store().setString("skelvan.mock.active.v1", "garbage"));
  EXPECT_EQ(repo().getActiveMock(), std::nullopt);

  finish(repo().setMockFavorites({MockLocation{"A", 1, 2}, MockLocation{"B", 3, 4}}));
  auto stored = *store().getStringList("skelvan.mock.favorites.v1");
  // Placed between the two good entries, so the check for "B" proves that reading goes on after a
  // bad one.
  stored.insert(stored.begin() + 1, "{bad");
  finish(store().setStringList("skelvan.mock.favorites.v1", stored));
  auto favourites = repo().getMockFavorites();
  ASSERT_EQ(favourites.size(), 2u);
  EXPECT_EQ(favourites[1].name, "B");

  EXPECT_EQ(repo().getAdBlockMode(), AdBlockMode::off);
  finish(repo().setAdBlockMode(AdBlockMode::geosite));
  EXPECT_EQ(repo().getAdBlockMode(), AdBlockMode::geosite);
  // An unknown name gives the same mode as a missing key. Setting geosite first ensures that "off"
  // is not simply what was stored before.
  finish(store().setString("skelvan.routing.ad_block.v1", "unknown"));
  EXPECT_EQ(repo().getAdBlockMode(), AdBlockMode::off);

  EXPECT_FALSE(repo().getAmsterdamProvisioned());
  finish(repo().setAmsterdamProvisioned());
  EXPECT_TRUE(repo().getAmsterdamProvisioned());
}

}  // namespace
}  // namespace app
