/*
 * Mounts the real page in an app with a two-route router and drives it by taps. The tests check
 * the order of the titles, that a switch reaches the store, the screen and the program for the
 * active slot alone, and that the last row navigates. Where a test changes the slot directly in
 * the repository, it must invalidate activeSlotIdProvider and settle before looking at the page.
 */
#include "app/features/quick_settings/quick_settings_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "app/features/providers/floating_button_providers.h"
#include "app/features/routing/routing_widget_fixture.h"
#include "ui/router/router.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

// The page on its route, beside the route its ignore-rules row opens.
class QuickSettingsScreenTest : public testing::RoutingWidgetFixture {
 protected:
  // The environment and the expected calls are set up before pumpWidget, since mounting the page
  // already starts work that may depend on them. setenv acts on the whole process, so these values
  // outlast the test.
  QuickSettingsScreenTest() {
    // The file server panel gives the slot its default folder in the home folder.
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    // An X11 session: the switches hand their overlays to the program.
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    // Any number of calls is accepted here; the switch test counts them itself with callCount().
    for (const char* method :
         {"setScreenshotOverlay", "setNotesOverlay", "setVoiceOverlay", "setTextNoteOverlay"}) {
      EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, method), Call)
          .Times(::testing::AnyNumber());
    }
    tester_.pumpWidget(
        ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = &router_}));
    settle();
  }
  // Replaces the page with an empty box while router_ still exists, because the mounted app holds
  // a pointer to it.
  ~QuickSettingsScreenTest() override { tester_.pumpWidget(ui::SizedBox()); }

  ui::Router router_{{.initialLocation = "/quick-settings",
                      .routes = {{"/quick-settings",
                                  [](ui::BuildContext&, const ui::RouteState&) -> ui::WidgetPtr {
                                    return ui::make<QuickSettingsScreen>();
                                  }},
                                 {"/ignore-rules", [](ui::BuildContext&, const ui::RouteState&) {
                                    return ui::Text("ignore rules page");
                                  }}}}};
};

TEST_F(QuickSettingsScreenTest, TheRoutingControlsAndTheButtonSwitchesShareOnePageInOrder) {
  const std::vector<std::string> order{"Quick settings",
                                       "For all sites and apps",
                                       "Exception for RU sites and apps",
                                       "Russian apps",
                                       "Russian sites",
                                       "Screenshot button",
                                       "«Clipboard to #notes» button",
                                       "Voice recorder button",
                                       "Text note button",
                                       "Ignore rules"};
  // An empty result means that no title is missing or out of place.
  EXPECT_EQ(outOfOrder(order), std::nullopt) << "missing or out of order";
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("account-menu")))) << "in the title bar";
}

TEST_F(QuickSettingsScreenTest, ASwitchChangesOnlyTheActiveSlotAndTellsTheProgram) {
  // Ties a switch's key to the repository getter and the channel method that its tap must affect.
  struct Case {
    const char* key;
    bool (RoutingRepository::*get)();
    const char* method;
  };
  const std::string other = run(repo().addAccountSlot());
  // The first slot becomes the active one, while `other` stays untouched for the comparison at the
  // end.
  run(repo().switchActiveSlot(repo().listAccountSlots().front().clientId));
  // The repository was changed behind the provider's back; without this the page would go on using
  // the slot id it had read before.
  tester_.container().invalidate(activeSlotIdProvider);
  settle();
  for (const Case& c : std::vector<Case>{
           {"qs-screenshot", &RoutingRepository::getScreenshotButton, "setScreenshotOverlay"},
           {"qs-notes", &RoutingRepository::getNotesButton, "setNotesOverlay"},
           {"qs-voice", &RoutingRepository::getVoiceButton, "setVoiceOverlay"},
           {"qs-text-note", &RoutingRepository::getTextNoteButton, "setTextNoteOverlay"}}) {
    // Counted before the tap because mounting or a slot change may have sent calls already: with 1
    // so far, exactly 2 are expected afterwards.
    std::size_t sent = callCount(c.method);
    tester_.tap(tester_.key(ui::Key(c.key)));
    settle();
    EXPECT_TRUE((repo().*c.get)()) << c.key;
    EXPECT_TRUE(
        tester_.isChecked(tester_.descendant(tester_.key(ui::Key(c.key)), tester_.kind("switch"))))
        << c.key;
    EXPECT_EQ(callCount(c.method), sent + 1) << c.key;
    EXPECT_TRUE(tester_.exists(tester_.textContaining("No shared folder yet")))
        << c.key << ": the button has no folder to save into, and the user hears why";
  }

  // The other slot must show all four switches off, which proves that the taps above were saved
  // for one slot and not globally.
  run(repo().switchActiveSlot(other));
  tester_.container().invalidate(activeSlotIdProvider);
  settle();
  for (const char* key : {"qs-screenshot", "qs-notes", "qs-voice", "qs-text-note"}) {
    EXPECT_FALSE(
        tester_.isChecked(tester_.descendant(tester_.key(ui::Key(key)), tester_.kind("switch"))))
        << key;
  }
  // The getter answers for the active slot, so the call that gave true in the loop now gives
  // false.
  EXPECT_FALSE(repo().getScreenshotButton());
}

TEST_F(QuickSettingsScreenTest, TheIgnoreRulesRowOpensItsPage) {
  tester_.tap(tester_.key(ui::Key("qs-ignore-rules")));
  // Checks both the router's location and the text on screen, as a changed location alone doesn't
  // prove that the page was built.
  EXPECT_EQ(router_.location(), "/ignore-rules");
  EXPECT_TRUE(tester_.exists(tester_.text("ignore rules page")));
}

}  // namespace
}  // namespace app
