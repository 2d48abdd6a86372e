/*
 * Drives the overlay button providers and checks what reaches the platform channel. A test
 * prepares slots in the repository, calls a notifier through run(), and then looks at three
 * places: the repository, the provider's published value and the recorded channel calls. The
 * expected message describes the eligible slots together in one call. A button can be stored as on
 * and still be sent as off, or not be sent at all, so the tests check storage and pushes
 * separately.
 */
#include "app/features/providers/floating_button_providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/lookup_app_localizations.h"

namespace app {
namespace {

using ::testing::Throw;
using ui::List;
using ui::Map;
using ui::Value;

// The English hint in full, so that a change of the translated text or of its line breaks shows up
// as a failed comparison.
constexpr const char* kScreenshotHintEn =
    "Click — screenshot\nDouble click — long (scrolling) screenshot\nPress and hold — start "
    "screen recording\nWhile the button is red: a single click stops the recording";

class FloatingButtonProvidersTest : public testing::VpnSideFixture {
 protected:
  // Clears both session variables because either one silences the pushes, as WaylandSendsNothing
  // shows. On a Wayland desktop the tests that expect a push would otherwise fail.
  FloatingButtonProvidersTest() {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    // These expectations only permit the calls; the tests count them afterwards from the record.
    // gMock tries the newest matching expectation first, so a test can still put its own in front
    // of these.
    for (const char* method :
         {"setFloatingOverlay", "setFolderLauncherOverlay", "setScreenshotOverlay",
          "setNotesOverlay", "setVoiceOverlay", "setTextNoteOverlay"}) {
      EXPECT_CALL(platform_.method(testing::kVpnChannel, method), Call)
          .Times(::testing::AnyNumber());
    }
    // Pins the language, so that the comparison with the English hint does not depend on the
    // machine's locale.
    container().read(systemLocaleProvider.notifier())->setState(ui::Locale{"en", ""});
  }

  // Puts the slot id into the path, so that the expected targets show whether each slot got its
  // own folder.
  void giveFolder(const std::string& slot) {
    finish(store().setString(repo().scopedKeyFor("fs_root", slot), "/home/u/" + slot));
  }
  // Collects the arguments of the recorded calls of one method. Comparing the whole result also
  // checks the number of calls.
  std::vector<Value> pushes(const char* method) {
    std::vector<Value> args;
    for (const auto& call : callsOf(method)) args.push_back(call.args);
    return args;
  }
  // The message expected for a button with a hint but no targets. The account count stays at 1
  // while the hint becomes empty.
  static Value disabled() {
    return Map{{"enabled", false}, {"targets", List{}}, {"accounts", 1}, {"hint", ""}};
  }
};

TEST_F(FloatingButtonProvidersTest, CaptureButtonStoresPublishesThenPushesEverySlot) {
  std::string legacy = repo().getOrCreateClientId();
  std::string other = addInactiveSlot();
  giveFolder(legacy);
  giveFolder(other);
  // The inactive slot is already on in storage and the active one is still off. Only after the
  // set() below do both slots qualify as targets.
  finish(repo().setScreenshotButtonForSlot(other, true));

  auto screenshot = container().read(screenshotButtonProvider.notifier());
  EXPECT_FALSE(container().read(screenshotButtonProvider));
  run(screenshot->set(true));

  EXPECT_TRUE(repo().getScreenshotButton());
  EXPECT_TRUE(container().read(screenshotButtonProvider));
  // Targets are numbered from 1, the active slot here being first and the added one second.
  Map first{{"n", 1}, {"path", "/home/u/" + legacy}, {"clientId", legacy}, {"label", ""}};
  Map second{{"n", 2}, {"path", "/home/u/" + other}, {"clientId", other}, {"label", ""}};
  // The one-element vector proves a single call for two slots, not a call per slot.
  EXPECT_EQ(pushes("setScreenshotOverlay"),
            std::vector<Value>{Value(Map{{"enabled", true},
                                         {"targets", List{first, second}},
                                         {"accounts", 2},
                                         {"hint", kScreenshotHintEn}})});
}

TEST_F(FloatingButtonProvidersTest, HintFollowsTheChosenLanguageElseTheSystems) {
  giveFolder(repo().getOrCreateClientId());
  auto voice = container().read(voiceButtonProvider.notifier());
  // No language has been chosen yet, so the first push has to follow this system locale.
  container().read(systemLocaleProvider.notifier())->setState(ui::Locale{"ru", "RU"});
  run(voice->set(true));
  // This writes to the repository behind the provider's back. The invalidation that follows makes
  // the provider compute its value again before the second push.
  finish(repo().setAppLocale("it"));
  container().invalidate(appLocaleProvider);
  // Sends the current state again without changing the button, so the two messages can differ
  // through the language alone.
  run(voice->syncOverlay());

  auto sent = pushes("setVoiceOverlay");
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0].asMap().find("hint")->asString(), ::testing::StartsWith("Щелчок"));
  EXPECT_EQ(sent[1].asMap().find("hint")->asString(),
            lookupAppLocalizations(ui::Locale{"it", ""})->voiceButtonHint());
}

// LC_ALL wins over LANG, and the encoding or modifier is cut off: "de_AT@euro" gives de and AT
// although LANG says ru_RU. The "C" locale and a missing one both give plain English.
TEST(SystemLocale, ComesFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    ui::Locale expected;
  } cases[] = {
      {nullptr, "ru_RU.UTF-8", {"ru", "RU"}},
      {"de_AT@euro", "ru_RU.UTF-8", {"de", "AT"}},
      {nullptr, "C.UTF-8", {"en", ""}},
      {nullptr, nullptr, {"en", ""}},
  };
  // LC_MESSAGES is cleared as well, because POSIX ranks it between LC_ALL and LANG. A value left
  // from the machine could hide the cases that rely on LANG.
  ui::Loop loop(ui::LoopClock::virtualTime);
  ::unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    // A null in the table means that the variable is absent, which is not the same as being set to
    // empty text.
    c.lcAll ? ::setenv("LC_ALL", c.lcAll, 1) : ::unsetenv("LC_ALL");
    c.lang ? ::setenv("LANG", c.lang, 1) : ::unsetenv("LANG");
    // A new container per case, because a container keeps a value it has computed and would answer
    // with the first case's locale.
    ui::ProviderContainer container;
    EXPECT_EQ(container.read(systemLocaleProvider), c.expected) << c.lang;
  }
}

// Two ways to end up without targets: a missing folder, and the buttons being placed in the tray.
// In both the program is told to switch the button off.
TEST_F(FloatingButtonProvidersTest, ButtonWithoutTargetsIsSwitchedOffInTheProgram) {
  // The notes button of a slot without a folder.
  run(container().read(notesButtonProvider.notifier())->set(true));
  // The user's choice stays stored as on; only the message says off.
  EXPECT_TRUE(repo().getNotesButton());
  EXPECT_EQ(pushes("setNotesOverlay"), std::vector<Value>{disabled()});

  // The VPN button while the quick buttons live in the tray.
  finish(store().setString("skelvan.app.buttons_place.v1", "tray"));
  run(container().read(floatingButtonProvider.notifier())->set(true));
  EXPECT_TRUE(container().read(floatingButtonProvider));
  // Written out instead of using disabled(), because the VPN message has no hint entry.
  EXPECT_EQ(
      pushes("setFloatingOverlay"),
      std::vector<Value>{Value(Map{{"enabled", false}, {"targets", List{}}, {"accounts", 1}})});
}

TEST_F(FloatingButtonProvidersTest, VpnButtonsOfAllSlotsGoInOneCall) {
  std::string legacy = repo().getOrCreateClientId();
  std::string other = addInactiveSlot();
  finish(repo().setFloatingButtonForSlot(other, true));
  // Makes the inactive slot the owner, so the owner flag must come from this setting and not from
  // which slot is active.
  finish(repo().setVpnOwnerSlot(other));

  auto vpn = container().read(floatingButtonProvider.notifier());
  run(vpn->toggle());
  EXPECT_TRUE(container().read(floatingButtonProvider));
  List targets{Map{{"n", 1}, {"clientId", legacy}, {"owner", false}},
               Map{{"n", 2}, {"clientId", other}, {"owner", true}}};
  EXPECT_EQ(
      pushes("setFloatingOverlay"),
      std::vector<Value>{Value(Map{{"enabled", true}, {"targets", targets}, {"accounts", 2}})});

  // Only the active slot has this button on, hence one target, while the account count is still 2.
  // The empty path shows that this button, unlike the notes button, is sent for a slot without a
  // folder.
  run(container().read(remoteFloatingButtonProvider.notifier())->toggle());
  EXPECT_EQ(pushes("setFolderLauncherOverlay"),
            std::vector<Value>{
                Value(Map{{"enabled", true},
                          {"targets", List{Map{{"n", 1}, {"clientId", legacy}, {"path", ""}}}},
                          {"accounts", 2}})});
}

// Either variable alone must be enough to stop the pushes, so each pass sets one and removes it
// again before the next.
TEST_F(FloatingButtonProvidersTest, WaylandSendsNothing) {
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}};
  giveFolder(repo().getOrCreateClientId());
  bool on = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    ::setenv(c.variable, c.value, 1);
    // Flips the value to true and then false, so that both passes make a real change and neither
    // switching on nor switching off is sent.
    on = !on;
    run(container().read(textNoteButtonProvider.notifier())->set(on));
    // A bare sync of another button, to show that the block is not limited to set().
    run(container().read(floatingButtonProvider.notifier())->syncOverlay());
    EXPECT_EQ(repo().getTextNoteButton(), on);
    EXPECT_EQ(container().read(textNoteButtonProvider), on);
    ::unsetenv(c.variable);
  }
  EXPECT_TRUE(pushes("setTextNoteOverlay").empty());
  EXPECT_TRUE(pushes("setFloatingOverlay").empty());
}

TEST_F(FloatingButtonProvidersTest, SlotSwitchRebuildsWithoutPushing) {
  std::string other = addInactiveSlot();
  finish(repo().setNotesButtonForSlot(other, true));
  finish(repo().setFloatingButtonForSlot(other, true));
  // Reading before the switch builds the providers for the first slot. Without these reads the
  // later ones would be first builds and prove nothing about rebuilding.
  EXPECT_FALSE(container().read(notesButtonProvider));
  EXPECT_FALSE(container().read(photoButtonProvider));
  finish(store().setBool(repo().scopedKeyFor("skelvan.app.photo_button.v1", other), true));

  // The repository switches before the new id is published, so that providers rebuilt by the id
  // already read the new slot's values.
  finish(repo().switchActiveSlot(other));
  container().read(activeSlotIdProvider.notifier())->setState(other);
  EXPECT_TRUE(container().read(notesButtonProvider));
  EXPECT_TRUE(container().read(floatingButtonProvider));
  EXPECT_TRUE(container().read(photoButtonProvider));
  run(container().read(photoButtonProvider.notifier())->syncOverlay());
  // Lets queued work run, so that a late push would be in the record before it is searched.
  loop_.pump();
  // Matches on part of the method name instead of a list of methods, so a push from another
  // overlay button is caught too.
  for (const auto& call : platform_.calls()) {
    EXPECT_THAT(call.method, ::testing::Not(::testing::HasSubstr("Overlay")));
  }
}

TEST_F(FloatingButtonProvidersTest, PushErrorsReachTheCallerAfterTheChangeIsKept) {
  // Takes precedence over the fixture's permissive expectation and allows exactly two calls. The
  // first set() meets the missing plugin and must not throw; the second meets a platform error,
  // which must reach the caller.
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "setNotesOverlay"), Call)
      .WillOnce(Throw(ui::MissingPluginException()))
      .WillOnce(Throw(ui::PlatformException("overlay_failed")));
  auto notes = container().read(notesButtonProvider.notifier());
  run(notes->set(true));
  EXPECT_THROW(run(notes->set(false)), ui::PlatformException);
  // The failed push does not roll the change back: both the store and the published value say off.
  EXPECT_FALSE(repo().getNotesButton());
  EXPECT_FALSE(container().read(notesButtonProvider));
}

}  // namespace
}  // namespace app
