/*
 * Drives the lock UI under gtest: show() mounts a router inside the gate, lock() and state() reach
 * the controller through the tester's provider container, and finish() and eventually() turn the
 * loop until asynchronous work has landed. The provider overrides tie that controller to the
 * stores held here, so a test can look behind the widgets at what was written. A test calls show()
 * before it looks for text on the screen.
 */
#pragma once

// The lock gate around a small app of two pages, "/" and the lock settings on "/app-lock", over
// a real settings file and a secret store in memory, with a cheap PIN derivation.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/app_lock/app_lock_gate.h"
#include "app/features/app_lock/app_lock_settings_screen.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app::testing {

class AppLockScreenFixture : public ::testing::Test {
 protected:
  // Swapping in an empty box unmounts the app while the router still exists. Members are destroyed
  // in reverse order, so router_ goes before tester_, and a mounted App would be left holding the
  // raw pointer it got from router_.get().
  ~AppLockScreenFixture() override {
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
  }

  void show(std::string location = "/") {
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .initialLocation = std::move(location),
        .routes = {{"/",
                    [](ui::BuildContext&, const ui::RouteState&) {
                      return ui::Center(ui::TextButton({.onPressed = [] {},
                                                        .child = ui::Text("The app itself"),
                                                        .autofocus = true,
                                                        .key = ui::Key("app-page")}));
                    }},
                   {"/app-lock", [](ui::BuildContext&, const ui::RouteState&) {
                      return AppLockSettingsScreen();
                    }}}});
    tester_.pumpWidget(ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .router = router_.get(),
                                .builder = [](ui::BuildContext&, ui::WidgetPtr child) {
                                  return AppLockGate(std::move(child));
                                }}));
    tester_.pump();
  }

  AppLockController& lock() {
    return *tester_.container().read(appLockControllerProvider.notifier());
  }
  AppLockState state() { return tester_.container().read(appLockControllerProvider); }

  template <class T>
  T finish(ui::Task<T> task) {
    // The extra frame after completion lets the widgets catch up with the new state before the
    // caller checks them.
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(tester_.loop().runUntil([&] { return future.isCompleted(); }));
    tester_.pump();
    return future.await_resume();
  }
  // Waits for a PIN check on its worker thread and the frames after it.
  bool eventually(const std::function<bool()>& done) {
    // Pumps before each check because done() usually looks at the widget tree, which changes only
    // with a frame. The result is false if the loop gives up first, so callers assert it.
    return tester_.loop().runUntil([&] {
      tester_.pump();
      return done();
    });
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  bool showsApp() { return tester_.exists(tester_.key("app-page")); }
  bool showsLockScreen() { return shows("The app is locked"); }

  TempDir dir_{"app-lock-screens"};
  std::shared_ptr<platform::FakeSecretStore> secrets_ =
      std::make_shared<platform::FakeSecretStore>();
  // The overrides capture this and read store_ when the provider is built, not here: store_ is
  // declared below and does not exist yet while the tester is constructed. The cheap cost needs
  // about 128 * 1024 * 1 bytes, 128 KiB, for each derivation, against 64 MiB for kPinKdf.
  ui::WidgetTester tester_{
      {.overrides = {
           sharedPreferencesProvider.overrideWith([this](ui::Ref&) { return store_; }),
           secretStoreProvider.overrideWith(
               [this](ui::Ref&) { return std::shared_ptr<platform::SecretStore>(secrets_); }),
           appLockKdfProvider.overrideWithValue(PinKdf{.n = 1024, .r = 1, .p = 1}),
       }}};
  // Made on the tester's loop.
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_.path() / "settings.json");
  std::unique_ptr<ui::Router> router_;
};

}  // namespace app::testing
