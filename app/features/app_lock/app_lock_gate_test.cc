/*
 * Runs the gate on a test screen and checks what the user sees as the window state, the clock, the
 * input and the keyring change. The tests act from both sides: some steps go through the PIN field
 * and the buttons, others call the controller directly and then look at the screen. A PIN check
 * finishes some time after it is sent, so the tests wait for its outcome with eventually() before
 * they go on.
 */
#include "app/features/app_lock/app_lock_gate.h"

#include <gtest/gtest.h>

#include "app/features/app_lock/app_lock_screen_fixture.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using ui::AppLifecycleState;

class AppLockGateTest : public testing::AppLockScreenFixture {
 protected:
  void lifecycle(AppLifecycleState s) {
    tester_.report(ui::report::Lifecycle{s});
    tester_.pump();
  }
  void type(const std::string& pin) {
    tester_.enterText(tester_.key("app-lock-pin"), pin);
    tester_.pump();
  }
  void enter(const std::string& pin) {
    type(pin);
    tester_.submit(tester_.key("app-lock-pin"));
    tester_.pump();
  }
  std::string field() { return tester_.fieldText(tester_.key("app-lock-pin")); }
  // What shows under the PIN field.
  std::string fieldError() {
    // The error property is absent when nothing shows, and that reads as an empty string here.
    const auto* error = tester_.node(tester_.key("app-lock-pin")).props.find("error");
    return error && error->isString() ? error->asString() : "";
  }
};

TEST_F(AppLockGateTest, WithoutAPinTheAppShowsOnceLoadedWhateverTheWindowDoes) {
  show();
  EXPECT_TRUE(tester_.exists(tester_.key("app-lock-loading")));
  EXPECT_FALSE(showsApp());
  finish(lock().load());
  EXPECT_TRUE(showsApp());
  for (auto s : {AppLifecycleState::hidden, AppLifecycleState::paused, AppLifecycleState::detached,
                 AppLifecycleState::resumed}) {
    lifecycle(s);
    // Long enough for many idle checks, none of which may lock an app that has no PIN.
    tester_.pump(10min);
    EXPECT_TRUE(showsApp());
  }
}

TEST_F(AppLockGateTest, HidingLocksAndOnlyTheRightPinOpensTheApp) {
  finish(lock().load());
  finish(lock().setPin("1234"));
  show();
  // A window that merely loses the focus keeps the app open.
  lifecycle(AppLifecycleState::inactive);
  EXPECT_TRUE(showsApp());

  lifecycle(AppLifecycleState::hidden);
  lifecycle(AppLifecycleState::resumed);
  ASSERT_TRUE(showsLockScreen());
  EXPECT_FALSE(showsApp());
  EXPECT_TRUE(tester_.isFocused(tester_.key("app-lock-pin")));

  enter("4321");
  ASSERT_TRUE(eventually([&] { return fieldError() == "Wrong PIN"; }));
  EXPECT_EQ(field(), "");
  EXPECT_TRUE(tester_.isFocused(tester_.key("app-lock-pin")));
  // A single typed character takes the error away.
  type("1");
  EXPECT_FALSE(fieldError() == "Wrong PIN");

  for (auto key : {ui::LogicalKey::escape, ui::LogicalKey::goBack}) {
    tester_.sendKey(key);
    tester_.pump();
    EXPECT_TRUE(showsLockScreen());
  }

  // The spaces are trimmed before the check, and this time the button sends the PIN instead of
  // Enter.
  type(" 1234 ");
  tester_.tap(tester_.key("app-lock-sign-in"));
  ASSERT_TRUE(eventually([&] { return showsApp(); }));

  // A new lock starts with an empty field and no error.
  lifecycle(AppLifecycleState::paused);
  enter("0000");
  ASSERT_TRUE(eventually([&] { return fieldError() == "Wrong PIN"; }));
  type("12");
  // Unlocks past the screen while "12" is still in the field, so the lock screen goes away with
  // text in it; the next lock must not bring that text back.
  EXPECT_TRUE(finish(lock().unlockWithPin("1234")));
  EXPECT_TRUE(showsApp());
  lifecycle(AppLifecycleState::detached);
  EXPECT_EQ(field(), "");
  EXPECT_EQ(fieldError(), "");
}

TEST_F(AppLockGateTest, PressesWheelTurnsAndKeysPutOffTheIdleLock) {
  finish(lock().load());
  finish(lock().setPin("1234"));
  finish(lock().setTimeout(1));
  show();
  // Looked up at each use, because locking takes the listener out of the tree and unlocking puts a
  // new one in.
  auto pointer = [&] { return tester_.kind("pointerListener").nodes().front(); };
  std::function<void()> activities[] = {
      [&] { tester_.send(pointer(), ui::EventKind::pointerDown); },
      [&] { tester_.send(pointer(), ui::EventKind::pointerSignal); },
      [&] { tester_.sendKey(ui::LogicalKey::arrowDown); },
  };
  for (auto& activity : activities) {
    // After the first round the last activity is over a minute old, so the app stays open here
    // just because unlocking restarts the idle time too.
    tester_.pump(50s);
    activity();
    // 105 s since the round began but 55 s since the activity, so the app is open solely because
    // the activity counted.
    tester_.pump(55s);
    EXPECT_TRUE(showsApp());
    // Locked within 70 s of the last activity.
    tester_.pump(15s);
    EXPECT_TRUE(showsLockScreen());
    enter("1234");
    ASSERT_TRUE(eventually([&] { return showsApp(); }));
  }
}

TEST_F(AppLockGateTest, AStoreFailureShowsRetryUntilTheStoreAnswers) {
  finish(lock().load());
  finish(lock().setPin("1234"));
  secrets_->available = false;
  show();
  // The controller still has its good state from before; loading again is what brings up the
  // failure.
  finish(lock().load());
  EXPECT_TRUE(shows("Failed to load data. Pull down to refresh."));
  EXPECT_FALSE(showsApp());

  tester_.tap(tester_.text("Retry"));
  // The keyring is still out of reach, so the error screen must come back and offer another try.
  EXPECT_TRUE(eventually([&] { return shows("Retry"); }));
  secrets_->available = true;
  tester_.tap(tester_.text("Retry"));
  // A load that works leads to the lock screen and not straight into the app.
  EXPECT_TRUE(eventually([&] { return showsLockScreen(); }));
}

TEST_F(AppLockGateTest, AfterFiveWrongPinsTheScreenCountsDownAndRefusesTries) {
  finish(lock().load());
  finish(lock().setPin("1234"));
  lock().lock();
  show();
  for (int i = 0; i < 5; ++i) {
    enter("0000");
    // No wait may be set after the first four wrong PINs (i = 0 to 3), and one must be after the
    // fifth (i = 4). The empty field shows that the check is over, so the next PIN is not sent too
    // early.
    ASSERT_TRUE(eventually([&] { return field().empty() && !state().triesWaitUntil == (i < 4); }));
  }
  EXPECT_TRUE(fieldError() == "0:30");
  EXPECT_FALSE(tester_.isEnabled(tester_.key("app-lock-sign-in")));
  tester_.pump(11s);
  EXPECT_TRUE(fieldError() == "0:19");
  // 11 s and 19 s make up the full 30 s. The screen must have redrawn itself by now, or Enter
  // would still be refused.
  tester_.pump(19s);
  enter("1234");
  EXPECT_TRUE(eventually([&] { return showsApp(); }));
}

}  // namespace
}  // namespace app
