/*
 * Drives the domestic applications button and its sheet through a widget tester, with the
 * platform's application list replaced by a mock. Tests set up the listing first, then open the
 * sheet, act on it and compare both the screen and what the repository stored. Checking the two
 * sides together shows that a tick reaches the added and removed lists and the routing rules as
 * well as the checkbox.
 */
#include "app/features/routing/domestic_apps.h"

#include <gtest/gtest.h>

#include "app/features/providers/ru_apps_bypass_notifier.h"
#include "app/features/routing/routing_widget_fixture.h"

namespace app {
namespace {

// Builds one entry in the form the channel delivers it: a map with the package name, the visible
// name and the uid.
ui::Value app(const char* id, const char* name, std::int64_t uid) {
  return ui::Value(ui::Map{{"packageName", id}, {"appName", name}, {"uid", uid}});
}

class DomesticAppsTest : public testing::RoutingWidgetFixture {
 protected:
  // The program lists these applications; without a call the channel has no handler, as on
  // the desktop.
  void installed(ui::List apps) {
    // Any number of calls is accepted, since the sheet, the summary and detection may each ask for
    // the list.
    EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "getInstalledApps"), Call)
        .WillRepeatedly(::testing::Return(ui::Value(std::move(apps))));
  }
  void listingFails() {
    // The same exception meets whoever asks, so one setup covers both the sheet's list and
    // detection.
    EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "getInstalledApps"), Call)
        .WillRepeatedly(::testing::Throw(ui::PlatformException("failed", "no list")));
  }
  void openSheet() {
    show(ui::make<RuAppsSection>());
    tester_.tap(tester_.key(ui::Key("ru-apps")));
    settle();
  }
  // Looks for the checkbox beneath the row's key, which is made from the package name, so the
  // position and visible name of the row do not matter.
  ui::Finder tick(const std::string& id) {
    return tester_.descendant(tester_.key(ui::Key::of(id)), tester_.kind("checkbox"));
  }
  // The result follows this fixed order of names and tells which of them are on screen, not where
  // they stand.
  std::vector<std::string> sheetTitles() {
    std::vector<std::string> titles;
    for (const char* name : {"Bank", "maps", "Zoo"}) {
      if (tester_.exists(tester_.text(name))) titles.push_back(name);
    }
    return titles;
  }
  // Goes straight to the notifier, which allows ids that no listing contains.
  void addApp(const std::string& id, std::int64_t uid) {
    run(tester_.container().read(ruAppsBypassProvider.notifier())->addApp(id, uid));
  }
  // Joins the package name, target and uid, as in "ru.bank:RouteTarget.direct:11", so that one
  // comparison covers all three.
  std::vector<std::string> ruleTargets() {
    std::vector<std::string> targets;
    for (const auto& rule : repo().getRules()) {
      targets.push_back(rule.packageName + ":" + toString(rule.target) + ":" +
                        std::to_string(rule.uid));
    }
    return targets;
  }
};

TEST_F(DomesticAppsTest, OnTheDesktopTheSheetListsNothingAndTheSummaryShowsIds) {
  addApp("ru.sber", 0);
  addApp("ru.vk", 0);
  openSheet();
  // The summary shows the first entry and the number of the others: two ids give "ru.sber +1".
  EXPECT_TRUE(tester_.exists(tester_.text("ru.sber +1")));
  EXPECT_TRUE(tester_.exists(tester_.text("Nothing found")));
  // The expected count is 2 because the two applications added above are included in it.
  tester_.tap(tester_.key(ui::Key("ru-apps-compute")));
  // The service's list of known applications cannot be fetched: nothing new is detected.
  EXPECT_TRUE(waitFor([&] { return tester_.exists(tester_.text("Russian apps found: 2")); }));
}

TEST_F(DomesticAppsTest, TicksAddAndRemoveApplicationsAndNamesReplaceIds) {
  installed({app("z.zoo", "Zoo", 10), app("ru.bank", "Bank", 11), app("m.maps", "maps", 12)});
  show(ui::make<RuAppsSection>());
  EXPECT_TRUE(tester_.exists(tester_.text("Not selected")));
  tester_.tap(tester_.key(ui::Key("ru-apps")));
  settle();
  EXPECT_EQ(sheetTitles(), (std::vector<std::string>{"Bank", "maps", "Zoo"}));

  tester_.tap(tick("ru.bank"));
  settle();
  EXPECT_EQ(repo().getRuAppsAdded(), std::vector<std::string>{"ru.bank"});
  EXPECT_TRUE(tester_.isChecked(tick("ru.bank")));
  // The uid 11 comes from the listing, which shows that the tick carried it through to the rule.
  EXPECT_EQ(ruleTargets(), std::vector<std::string>{"ru.bank:RouteTarget.direct:11"});

  tester_.tap(tick("ru.bank"));
  settle();
  EXPECT_TRUE(repo().getRuAppsAdded().empty());
  // Unticking does more than undo the addition: the id is also recorded as removed.
  EXPECT_EQ(repo().getRuAppsRemoved(), std::vector<std::string>{"ru.bank"});
  EXPECT_TRUE(ruleTargets().empty());

  // Typed in capitals and matching only the package name m.maps, so this covers both case folding
  // and the second field of the search.
  tester_.enterText(tester_.key(ui::Key("ru-apps-search")), "M.MA");
  EXPECT_EQ(sheetTitles(), std::vector<std::string>{"maps"});
  tester_.tap(tick("m.maps"));
  settle();
  // The sheet's own row reads "maps" too, so the sheet has to be closed before that text can prove
  // anything about the summary.
  tester_.tapBarrier();
  settle();
  EXPECT_TRUE(tester_.exists(tester_.text("maps"))) << "the summary names the application";
}

TEST_F(DomesticAppsTest, TheTextAndTheRulesFollowTheDomesticTarget) {
  installed({app("ru.bank", "Bank", 11)});
  run(tester_.container().read(ruRouteTargetProvider.notifier())->set("__auto_ru__"));
  openSheet();
  EXPECT_TRUE(tester_.exists(tester_.textContaining("The RU target is currently a server")));
  tester_.tap(tick("ru.bank"));
  settle();
  EXPECT_EQ(repo().getRuAppsAdded(), std::vector<std::string>{"ru.bank"});
  EXPECT_TRUE(ruleTargets().empty()) << "an automatic target makes no rule";

  // The sheet stays open while the target changes, so its text has to follow without being opened
  // again.
  run(tester_.container().read(ruRouteTargetProvider.notifier())->set("__direct__"));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.textContaining("The selected apps go directly")));
}

TEST_F(DomesticAppsTest, AListThatCannotBeReadIsReportedInTheListAndByDetection) {
  listingFails();
  openSheet();
  EXPECT_TRUE(tester_.exists(tester_.text("Failed to get the list")));
  tester_.tap(tester_.key(ui::Key("ru-apps-compute")));
  EXPECT_TRUE(waitFor([&] { return tester_.exists(tester_.text("Failed to analyze apps")); }));
  EXPECT_TRUE(tester_.isEnabled(tester_.key(ui::Key("ru-apps-compute"))));
}

}  // namespace
}  // namespace app
