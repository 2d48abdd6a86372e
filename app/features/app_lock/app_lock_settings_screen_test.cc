/*
 * Exercises the lock settings page through its widgets, with the real controller working on the
 * fixture's stores. Tests tap and type by widget key, then check both the texts on screen and what
 * reached the settings file or the secret store. Storing and checking a PIN outlast the tap that
 * starts them, so those tests wait with eventually() before they assert the outcome.
 */
#include "app/features/app_lock/app_lock_settings_screen.h"

#include <gtest/gtest.h>

#include "app/features/app_lock/app_lock_screen_fixture.h"

namespace app {
namespace {

class AppLockSettingsTest : public testing::AppLockScreenFixture {
 protected:
  AppLockSettingsTest() {
    // Loading has to finish before the page is shown, so that its first build already sees the
    // loaded state.
    finish(lock().load());
    show("/app-lock");
  }
  void fill(const std::string& key, const std::string& text) {
    tester_.enterText(tester_.key(key), text);
    tester_.pump();
  }
  void chooseTimeout(int index) {
    tester_.send(tester_.single(tester_.key("app-lock-timeout")), ui::EventKind::changed,
                 ui::Value(std::int64_t(index)));
    tester_.pump();
    // The page spawns setTimeout without handing back anything to wait for. Waiting for a later
    // write to the same store gives the earlier one time to land before the test reads it.
    finish(store_->setBool("test.settled", true));
  }
  bool switchOn() {
    return tester_.isChecked(
        tester_.descendant(tester_.key("app-lock-switch"), tester_.kind("switch")));
  }
  // Turns the lock on with the PIN typed twice.
  void turnOn(const std::string& first, const std::string& second) {
    tester_.tap(tester_.key("app-lock-switch"));
    tester_.pump();
    fill("app-lock-new-pin", first);
    fill("app-lock-pin-again", second);
    tester_.tap(tester_.key("app-lock-save-pin"));
    // One frame is enough for a refusal to show its error. Storing an accepted PIN takes longer,
    // so the caller waits for that itself.
    tester_.pump();
  }
};

TEST_F(AppLockSettingsTest, ANewPinIsAskedTwiceAndStoredTrimmed) {
  EXPECT_TRUE(shows("Lock on this device"));
  EXPECT_TRUE(
      shows("The lock closes the app on this device. It does not encrypt the files on "
            "disk and does not extend to your other devices."));
  EXPECT_FALSE(shows("Change the PIN"));
  EXPECT_FALSE(shows("Lock now"));

  struct Case {
    std::string first, second, error;
  } refused[] = {{"   ", "   ", "The code cannot be empty"},
                 {"1234", "1235", "The codes do not match"}};
  for (const auto& c : refused) {
    turnOn(c.first, c.second);
    EXPECT_TRUE(shows(c.error));
    // A refused entry stays in the field just as typed, blanks included, and the dialog stays
    // open, so Cancel has to close it before the next case.
    EXPECT_EQ(tester_.fieldText(tester_.key("app-lock-new-pin")), c.first);
    tester_.tap(tester_.text("Cancel"));
    tester_.pump();
    EXPECT_FALSE(switchOn());
  }

  // The blanks sit on different sides, so the two entries match only if both are trimmed.
  // Unlocking with the bare "1234" below then shows that the trimmed form was stored.
  turnOn(" 1234", "1234  ");
  ASSERT_TRUE(eventually([&] { return shows("Asked at start-up and when minimising"); }));
  EXPECT_TRUE(switchOn());
  EXPECT_TRUE(shows("Change the PIN"));
  EXPECT_FALSE(shows("System biometrics"));
  EXPECT_EQ(store_->getBool(kPinExistsKey), true);
  lock().lock();
  EXPECT_TRUE(finish(lock().unlockWithPin("1234")));
}

TEST_F(AppLockSettingsTest, TimeoutChoicesAndTheirDescriptions) {
  finish(lock().setPin("1234"));
  // Each index points into the page's kTimeouts: 4 is 60 minutes, 0 is 0 and 2 is 5. The subtitle
  // for 0 is the long hint from timeoutLabel, not the dropdown entry.
  struct Case {
    int index;
    std::string subtitle;
    std::int64_t stored;
  } cases[] = {{4, "After an hour", 60},
               {0, "Only manually and when minimised", 0},
               {2, "After 5 minutes", 5}};
  for (const auto& c : cases) {
    chooseTimeout(c.index);
    EXPECT_TRUE(shows(c.subtitle)) << c.subtitle;
    EXPECT_EQ(store_->getInt(kLockTimeoutKey), c.stored);
  }
}

TEST_F(AppLockSettingsTest, TurningTheLockOffNeedsTheCurrentPin) {
  finish(lock().setPin("1234"));
  tester_.tap(tester_.key("app-lock-switch"));
  tester_.pump();
  tester_.tap(tester_.text("Cancel"));
  tester_.pump();
  EXPECT_TRUE(switchOn());

  tester_.tap(tester_.key("app-lock-switch"));
  tester_.pump();
  fill("app-lock-current-pin", "9999");
  tester_.tap(tester_.key("app-lock-turn-off"));
  ASSERT_TRUE(eventually([&] { return shows("Wrong PIN"); }));
  EXPECT_TRUE(switchOn());

  tester_.tap(tester_.key("app-lock-switch"));
  tester_.pump();
  fill("app-lock-current-pin", " 1234 ");
  // Submits from the field this time, where the wrong PIN went through the button, so both ways
  // into the same handler are covered.
  tester_.submit(tester_.key("app-lock-current-pin"));
  ASSERT_TRUE(eventually([&] { return !switchOn(); }));
  // Turning the lock off has to remove the stored secret as well, not just flip the switch.
  EXPECT_TRUE(secrets_->entries.empty());
  EXPECT_FALSE(shows("Lock now"));
}

TEST_F(AppLockSettingsTest, LockNowCoversTheAppAtOnce) {
  finish(lock().setPin("1234"));
  tester_.tap(tester_.text("Lock now"));
  // A single frame suffices here: locking derives no hash, so there is nothing to wait for.
  tester_.pump();
  EXPECT_TRUE(showsLockScreen());
  EXPECT_FALSE(shows("Lock on this device"));
}

}  // namespace
}  // namespace app
