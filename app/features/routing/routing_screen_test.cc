/*
 * Checks the page of per-application routes by scripting the application list on the platform
 * channel, writing rules into the repository, and then reading the widget tree or the recorded
 * channel calls. Lists and rules are prepared before showScreen(), so the page is built from them.
 * Choices go the other way: choose() sends an option index to a row, and the test looks at what
 * the repository then holds and whether stopVpn and startVpn were called. The indexes are 0 for
 * the default route, 1 for direct, 2 for block and 3 for the server "nl".
 */
#include "app/features/routing/routing_screen.h"

#include <gtest/gtest.h>

#include "app/features/routing/split_tunnel_screen.h"
#include "app/test_support/screen_fixture.h"
#include "ui/channels/channel_errors.h"

namespace app {
namespace {

using Rules = std::vector<AppRouteRule>;

// An entry in the shape the platform answers with. The uid matters beyond display: it ends up in
// the rule stored for the row.
ui::Value app(const char* id, const char* name, std::int64_t uid) {
  return ui::Map{{"packageName", id}, {"appName", name}, {"uid", uid}, {"isSystem", false}};
}

class RoutingScreenTest : public testing::ScreenFixture {
 protected:
  // A platform that lists applications, unlike this one.
  void listApps(ui::List apps) {
    EXPECT_CALL(tester_.platform().method(kVpn, "getInstalledApps"), Call)
        .WillRepeatedly(::testing::Return(ui::Value(std::move(apps))));
  }
  void showScreen() {
    // The second route is the target of the split tunnel button, which the last test presses.
    show({route("/", [] { return RoutingScreen(); }),
          route("/split-tunneling", [] { return SplitTunnelScreen(); })},
         "/");
    settle();
  }
  void storeRules(const Rules& rules) {
    for (const auto& rule : rules) finish(repo().upsertRule(rule));
    // The rules went straight into the repository, so a list the provider had already loaded would
    // be out of date without this.
    tester_.container().invalidate(routingRulesProvider);
  }
  RoutingRepository& repo() { return *tester_.container().read(routingRepositoryProvider); }
  // Application names from the top of the list down.
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (const auto& text : tester_.texts()) {
      // Test applications are named "App ..." so that the prefix tells their titles from other
      // texts, such as the "org.a • UID 1" line below a title.
      if (text.starts_with("App ")) names.push_back(text);
    }
    return names;
  }
  std::optional<std::int64_t> selected(const std::string& id) {
    const ui::Value* value = tester_.node(tester_.key("route:" + id)).props.find("selected");
    // A missing or null property both mean that the row marks no option as chosen.
    if (!value || value->isNull()) return std::nullopt;
    return value->asInt();
  }
  void choose(const std::string& id, std::int64_t index) {
    tester_.send(tester_.single(tester_.key("route:" + id)), ui::EventKind::changed,
                 ui::Value(index));
  }
};

TEST_F(RoutingScreenTest, OnThisPlatformNothingIsListedWithOrWithoutASearch) {
  // No listApps() here: the rule names an application that the platform does not report, so it
  // gets no row but must survive.
  storeRules({{"org.kept", 10, RouteTarget::block}});
  showScreen();
  EXPECT_TRUE(tester_.exists(tester_.text("Nothing found")));
  tester_.enterText(tester_.key("routing-search"), "org");
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("Nothing found")));
  EXPECT_EQ(repo().getRules().size(), 1u) << "stored rules stay in force";
}

TEST_F(RoutingScreenTest, RulesThatSendDirectOrBlockComeFirstThenNames) {
  listApps({app("org.c", "App charlie", 3), app("org.a", "App alpha", 1),
            app("org.d", "App delta", 4), app("org.b", "App bravo", 2)});
  // Direct and block lift charlie and delta above the rest. The server rule does not lift bravo,
  // which is sorted by name after alpha, an application without a rule.
  storeRules({{"org.d", 4, RouteTarget::block},
              {"org.b", 2, RouteTarget::server, "nl"},
              {"org.c", 3, RouteTarget::direct}});
  showScreen();
  EXPECT_EQ(shownNames(),
            (std::vector<std::string>{"App charlie", "App delta", "App alpha", "App bravo"}));
  EXPECT_TRUE(tester_.exists(tester_.text("org.a • UID 1")));

  struct Case {
    const char* query;
    std::vector<std::string> names;
  };
  // The search ignores case and looks at names and package ids: "ALPHA" hits a name, "ORG.B" an
  // id. Matches keep the order of the full list.
  for (const Case& c :
       {Case{"ALPHA", {"App alpha"}}, Case{"ORG.B", {"App bravo"}},
        Case{"app ", {"App charlie", "App delta", "App alpha", "App bravo"}}, Case{"zulu", {}}}) {
    tester_.enterText(tester_.key("routing-search"), c.query);
    tester_.pump();
    EXPECT_EQ(shownNames(), c.names) << c.query;
  }
}

TEST_F(RoutingScreenTest, EachRowShowsItsRule) {
  chooseServer();
  listApps({app("org.a", "App a", 1), app("org.b", "App b", 2), app("org.c", "App c", 3),
            app("org.d", "App d", 4), app("org.e", "App e", 5)});
  storeRules({{"org.b", 2, RouteTarget::server, "nl"},
              {"org.c", 3, RouteTarget::server, "gone"},
              {"org.d", 4, RouteTarget::server},
              {"org.e", 5, RouteTarget::block}});
  showScreen();
  struct Case {
    const char* id;
    std::optional<std::int64_t> selected;
  };
  // The rule for org.c names a server that is not there, so nothing is marked, while org.d has a
  // server rule without an id and shows as the default.
  for (const Case& c : {Case{"org.a", 0}, Case{"org.b", 3}, Case{"org.c", std::nullopt},
                        Case{"org.d", 0}, Case{"org.e", 2}}) {
    EXPECT_EQ(selected(c.id), c.selected) << c.id;
  }
  EXPECT_EQ(routeRuleKey(AppRouteRule{"x", 0, RouteTarget::useDefault}), "default");
  EXPECT_EQ(routeRuleKey(AppRouteRule{"x", 0, RouteTarget::server, "nl"}), "srv:nl");
}

TEST_F(RoutingScreenTest, AChoiceIsStoredAndRestartsOnlyARunningTunnel) {
  chooseServer();
  listApps({app("org.a", "App a", 41)});
  showScreen();

  // No tunnel runs yet, so the choice is only stored.
  choose("org.a", 1);
  settle();
  EXPECT_EQ(repo().getRules(), (Rules{{"org.a", 41, RouteTarget::direct}}));
  EXPECT_TRUE(callsOf("stopVpn").empty());
  EXPECT_TRUE(callsOf("startVpn").empty());

  tunnelIs("connected");
  struct Case {
    std::int64_t index;
    Rules stored;
  };
  // Going back to the default leaves no rule at all, hence the empty list for index 0.
  for (const Case& c : {Case{3, {{"org.a", 41, RouteTarget::server, "nl"}}},
                        Case{2, {{"org.a", 41, RouteTarget::block}}}, Case{0, {}}}) {
    const std::size_t stops = callsOf("stopVpn").size();
    const std::size_t starts = callsOf("startVpn").size();
    choose("org.a", c.index);
    // The restart ends some time after the choice. Waiting for the new start and then settling
    // lets the exact counts below also catch a second restart.
    tester_.loop().runUntil([&] { return callsOf("startVpn").size() > starts; });
    settle();
    EXPECT_EQ(repo().getRules(), c.stored) << c.index;
    EXPECT_EQ(callsOf("stopVpn").size(), stops + 1) << c.index;
    EXPECT_EQ(callsOf("startVpn").size(), starts + 1) << c.index;
  }
  // Start 0 came from the server choice, start 1 from the block choice.
  EXPECT_EQ(*callsOf("startVpn")[1].args.asMap().find("splitPackages"),
            ui::Value(ui::List{"org.a"}))
      << "a blocked application leaves the tunnel";
}

TEST_F(RoutingScreenTest, SystemAppsAreAskedForAgainAndFailuresAreShown) {
  EXPECT_CALL(tester_.platform().method(kVpn, "getInstalledApps"), Call)
      .WillRepeatedly([](const ui::Value& args) -> ui::Value {
        // Only the request that includes system applications fails, so the second tap on the
        // switch also proves that the page recovers from an error.
        if (args.asMap().find("includeSystem")->asBool()) {
          throw ui::PlatformException("denied", "no access");
        }
        return ui::List{app("org.a", "App a", 1)};
      });
  showScreen();
  EXPECT_TRUE(tester_.exists(tester_.text("App a")));
  tester_.tap(tester_.tooltip("System apps"));
  settle();
  EXPECT_TRUE(tester_.exists(tester_.textContaining("Failed to load: ")));
  tester_.tap(tester_.tooltip("System apps"));
  settle();
  EXPECT_TRUE(tester_.exists(tester_.text("App a")));

  tester_.tap(tester_.tooltip("Simple split tunnel"));
  settle();
  EXPECT_TRUE(tester_.exists(tester_.text("Split tunnel is off")));
}

}  // namespace
}  // namespace app
