/*
 * Puts a configuration into the store, shows the page over it, works its controls and then checks
 * what the repository holds and what the platform was asked to do. Changes are saved by started
 * tasks, so a test has to settle before it reads the result.
 */
#include "app/features/routing/split_tunnel_screen.h"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include "app/test_support/screen_fixture.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

using Ids = std::vector<std::string>;

class SplitTunnelScreenTest : public testing::ScreenFixture {
 protected:
  // The order matters: the text is stored first, then the provider is dropped so that it loads
  // again. Without that, a second call in one test could still show the first configuration.
  void showWith(const SplitTunnelConfig& stored) {
    finish(store_->setString("skelvan.split_tunnel.v1", platform::encodeJson(stored.toJson())));
    tester_.container().invalidate(splitTunnelProvider);
    show({route("/", [] { return SplitTunnelScreen(); })}, "/");
  }
  // Asks the repository and not the page, so the checks cover what was saved.
  SplitTunnelConfig stored() {
    return tester_.container().read(routingRepositoryProvider)->getSplitTunnel();
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
};

TEST_F(SplitTunnelScreenTest, OffPageHidesTheStoredSettingsUntilEnabled) {
  showWith({false, SplitTunnelMode::include, {"org.a", "org.b", "org.c"}});
  EXPECT_TRUE(shows("Split tunnel is off"));
  EXPECT_TRUE(shows("Disabled"));
  EXPECT_FALSE(shows("org.a"));

  tester_.tap(tester_.key("split-enable"));
  settle();
  // Only the flag differs from what was stored at the start.
  EXPECT_EQ(stored(),
            (SplitTunnelConfig{true, SplitTunnelMode::include, {"org.a", "org.b", "org.c"}}));
  EXPECT_TRUE(shows("Active: 3 apps"));
  EXPECT_TRUE(shows("Apps (3)"));
  for (const char* id : {"org.a", "org.b", "org.c"}) EXPECT_TRUE(shows(id)) << id;
  EXPECT_TRUE(tester_.isChecked(tester_.key("split-switch")));
}

TEST_F(SplitTunnelScreenTest, AnEmptyListExplainsTheModeAndOffersNoClear) {
  struct Case {
    SplitTunnelMode mode;
    const char* hint;
  };
  for (const Case& c :
       {Case{SplitTunnelMode::exclude, "Choose the apps that should bypass the VPN"},
        Case{SplitTunnelMode::include, "Choose the apps that should go through the VPN"}}) {
    showWith({true, c.mode, {}});
    EXPECT_TRUE(shows("The list is empty"));
    EXPECT_TRUE(shows(c.hint)) << c.hint;
    EXPECT_TRUE(shows("Apps (0)"));
    EXPECT_FALSE(tester_.exists(tester_.key("split-clear")));
  }
}

TEST_F(SplitTunnelScreenTest, ThePickerOnThisPlatformListsNothingAndKeepsTheTickedIds) {
  // The ids are deliberately out of alphabetical order, so the comparison after the sheet closes
  // also shows that their order is kept.
  showWith({true, SplitTunnelMode::exclude, {"org.b", "org.a"}});
  tester_.tap(tester_.key("split-select-apps"));
  tester_.pump();
  EXPECT_TRUE(shows("Nothing found"));
  // Ticked ids count even when the list has no row for them, so confirming does not lose them.
  EXPECT_TRUE(shows("Selected: 2"));
  EXPECT_TRUE(tester_.isFocused(tester_.key("picker-done")));
  tester_.tap(tester_.key("picker-done"));
  settle();
  EXPECT_EQ(stored().packages, (Ids{"org.b", "org.a"}));

  tester_.tap(tester_.key("split-select-apps"));
  tester_.pump();
  tester_.tap(tester_.text("Deselect all"));
  EXPECT_TRUE(shows("Selected: 0"));
  tester_.tap(tester_.key("picker-done"));
  settle();
  // Confirming with nothing ticked empties the stored list, unlike dismissing the sheet.
  EXPECT_TRUE(stored().packages.empty());
  EXPECT_TRUE(shows("The list is empty"));
  EXPECT_FALSE(callsOf("getInstalledApps").empty());
}

TEST_F(SplitTunnelScreenTest, DismissingThePickerChangesNothing) {
  showWith({true, SplitTunnelMode::exclude, {"org.a"}});
  tester_.tap(tester_.key("split-select-apps"));
  tester_.pump();
  tester_.enterText(tester_.key("picker-search"), "ORG");
  tester_.tapBarrier();
  settle();
  EXPECT_EQ(stored().packages, Ids{"org.a"});
  EXPECT_TRUE(callsOf("startVpn").empty());
}

TEST_F(SplitTunnelScreenTest, EveryChangeRestartsARunningTunnelOnceAndAStoppedOneNever) {
  chooseServer();
  showWith({true, SplitTunnelMode::exclude, {"org.a", "org.b"}});

  // No tunnel runs yet, so the change is only saved.
  tester_.tap(tester_.key("mode-include"));
  settle();
  EXPECT_EQ(stored().mode, SplitTunnelMode::include);
  EXPECT_TRUE(callsOf("stopVpn").empty());
  EXPECT_TRUE(callsOf("startVpn").empty());

  tunnelIs("connected");
  struct Case {
    const char* key;
    SplitTunnelConfig after;
    ui::Value mode;
  };
  // Each case starts from the result of the one before. The first repeats the mode already set and
  // still expects a restart. The last turns the feature off: the tunnel is told "none", while
  // exclude stays stored.
  for (const Case& c :
       {Case{"mode-include", {true, SplitTunnelMode::include, {"org.a", "org.b"}}, "include"},
        Case{"remove:org.a", {true, SplitTunnelMode::include, {"org.b"}}, "include"},
        Case{"mode-exclude", {true, SplitTunnelMode::exclude, {"org.b"}}, "exclude"},
        Case{"split-switch", {false, SplitTunnelMode::exclude, {"org.b"}}, "none"}}) {
    // Calls pile up over the loop, so each case is measured against the counts before its tap.
    const std::size_t stops = callsOf("stopVpn").size();
    const std::size_t starts = callsOf("startVpn").size();
    tester_.tap(tester_.key(c.key));
    // The restart runs in the background. Waiting for the new start and then settling also catches
    // a second one that should not happen.
    tester_.loop().runUntil([&] { return callsOf("startVpn").size() > starts; });
    settle();
    EXPECT_EQ(stored(), c.after) << c.key;
    EXPECT_EQ(callsOf("stopVpn").size(), stops + 1) << c.key;
    ASSERT_EQ(callsOf("startVpn").size(), starts + 1) << c.key;
    const ui::Value args = callsOf("startVpn").back().args;
    EXPECT_EQ(*args.asMap().find("splitMode"), c.mode) << c.key;
  }
}

}  // namespace
}  // namespace app
