/*
 * Sets up a page test: builds a widget tester whose providers are overridden with fakes, answers
 * the platform channels as a stopped daemon would, and mounts the page under a router. A test
 * first changes the daemon's answers or the settings, then calls show(), acts through the tester
 * and calls settle() before it looks at the result. Members are tied by declaration order, since
 * the channels take their messenger from the tester while the tester's overrides point back into
 * the fixture.
 */
#pragma once

// The own server page in the widget tester: the real controllers over the real settings store
// and channel proxy, a scripted desktop program, router and automatic server choice, a
// clipboard and file chooser served by the fake program, and no account signed in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/features/myserver/my_server_fixture.h"
#include "app/features/myserver/my_server_screen.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/temp_dir.h"
#include "platform/file_chooser/file_chooser.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/clipboard/clipboard.h"
#include "ui/router/router.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace app::testing {

// The proxy controller with its state open to the test, for states the daemon passes through
// too fast to see.
class ScriptedProxyController : public SelfServerController {
 public:
  using SelfServerController::publish;
};

// A test can change the scripted answers midway: gMock tries the newest matching expectation
// first, so a later EXPECT_CALL on the same method wins over the default set in the constructor.
class MyServerScreenFixture : public ::testing::Test {
 protected:
  MyServerScreenFixture() {
    using ::testing::AnyNumber;
    using ::testing::Return;
    store_ = std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
    auto& platform = tester_.platform();
    platform.serve(kVpnChannel);
    platform.eventChannel(kStatusChannel);
    platform.serve(ui::kClipboardChannel);
    platform.serve(platform::kFileChooserChannel);
    for (const char* method :
         {"startVpn", "stopVpn", "appLog", "stopSelfServer", "stopSelfServerWg"}) {
      // AnyNumber lets a test make these calls or none, without either counting as a failure.
      EXPECT_CALL(platform.method(kVpnChannel, method), Call).Times(AnyNumber());
    }
    EXPECT_CALL(platform.method(kVpnChannel, "prepare"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(true));
    EXPECT_CALL(platform.method(kVpnChannel, "getStatus"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value("disconnected")));
    EXPECT_CALL(platform.method(ui::kClipboardChannel, "setText"), Call).Times(AnyNumber());
    // Both servers start out stopped, and either generator returns the same key pair; a test that
    // needs distinct device keys replaces that answer.
    daemonStatus("stopped");
    daemonKeys(ui::Map{{"privateKey", "priv"}, {"publicKey", "pub"}});
    tester_.setWindowSize({900, 1400});
  }
  ~MyServerScreenFixture() override {
    // The empty box takes the page down while the router, the store and the channels still exist.
    // Those members are declared after tester_ and so are destroyed before it, and the app holds
    // the router as a bare pointer.
    tester_.pumpWidget(ui::SizedBox());
    settle();
  }

  // A second call mounts the page again over the same store, which is how a test checks what was
  // remembered.
  void show() {
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .routes = {
            {"/", [](ui::BuildContext&, const ui::RouteState&) { return MyServerScreen(); }}}});
    tester_.pumpWidget(ui::App({.locale = ui::Locale{"en", ""},
                                .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .router = router_.get()}));
    settle();
  }

  // Frames and real I/O until the work of the moment has come back.
  void settle() {
    // The condition is never true, so each turn runs the loop for its full 5 ms and then draws a
    // frame: 20 turns give about 100 ms in which a chain of I/O and rebuilds can advance step by
    // step.
    for (int i = 0; i < 20; ++i) {
      tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(5));
      tester_.pump();
    }
    // On a loaded machine a store's write can outlast those turns.
    tester_.loop().runUntil([this] { return !tester_.loop().hasWorkInFlight(); });
    // Draws what the last finished work changed.
    tester_.pump();
  }

  // Drives the loop until the task is done and hands back its result, so a plain test body can use
  // a coroutine. An EXPECT is used because ASSERT cannot stand in a function that returns a value.
  template <class T>
  T run(ui::Task<T> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(tester_.loop().runUntil([&] { return future.isCompleted(); }));
    tester_.pump();
    return future.await_resume();
  }

  void daemonStatus(const char* status) {
    for (const char* method : {"selfServerStatus", "selfServerWgStatus"}) {
      EXPECT_CALL(tester_.platform().method(kVpnChannel, method), Call)
          .Times(::testing::AnyNumber())
          .WillRepeatedly(::testing::Return(ui::Value(status)));
    }
  }
  void daemonKeys(ui::Value keys) {
    for (const char* method : {"selfServerGenKeys", "selfServerWgGenKeys"}) {
      EXPECT_CALL(tester_.platform().method(kVpnChannel, method), Call)
          .Times(::testing::AnyNumber())
          .WillRepeatedly(::testing::Return(keys));
    }
  }
  // The daemon's answer to a server start: success, or the error with that code.
  void daemonStarts(const char* method, std::optional<std::string> errorCode = std::nullopt) {
    EXPECT_CALL(tester_.platform().method(kVpnChannel, method), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly([errorCode](const ui::Value&) -> ui::Value {
          // The throw happens inside the fake call, so the controller meets it as a failed channel
          // call. errorCode is captured by value because the action outlives this function.
          if (errorCode) throw ui::PlatformException(*errorCode);
          return {};
        });
  }

  ScriptedProxyController& proxy() {
    // The cast holds because the overrides below make this provider build a
    // ScriptedProxyController.
    return static_cast<ScriptedProxyController&>(
        *tester_.container().read(selfServerControllerProvider.notifier()));
  }
  SelfServerWgController& wg() {
    return *tester_.container().read(selfServerWgControllerProvider.notifier());
  }
  SelfServerRepository selfRepo() {
    return SelfServerRepository(*tester_.container().read(routingRepositoryProvider));
  }

  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  std::string textOf(const char* key) {
    return tester_.node(tester_.key(ui::Key(key))).props.getString("text");
  }
  // Opens a collapsible group or row by its title.
  void open(const std::string& title) {
    tester_.tap(tester_.text(title));
    settle();
  }

  TempDir dir_{"my-server-screen"};
  FakeOwnServerNetwork network_;
  ui::WidgetTester tester_{
      {.overrides = appSideOverrides(
           store_, channel_,
           {
               ownServerNetworkProvider.overrideWith([this](ui::Ref&) {
                 // Built from an empty shared_ptr, this pointer owns nothing and never deletes
                 // network_, which is a plain member. network_ is declared before tester_, so it
                 // outlives it.
                 return std::shared_ptr<OwnServerNetwork>(std::shared_ptr<void>(), &network_);
               }),
               clipboardProvider.overrideWith([this](ui::Ref&) {
                 return std::make_shared<ui::Clipboard>(tester_.platform().messenger());
               }),
               fileChooserProvider.overrideWith([this](ui::Ref&) {
                 return std::make_shared<platform::FileChooser>(tester_.platform().messenger());
               }),
               serverChoiceProvider.overrideWith(
                   [this](ui::Ref&) -> std::shared_ptr<ServerChoice> { return choice_; }),
               selfServerControllerProvider.overrideWith(
                   [] { return std::make_shared<ScriptedProxyController>(); }),
               activeAccountProvider.overrideWith(
                   [](ui::Ref&) -> ui::Task<std::optional<BillingAccount>> {
                     co_return std::nullopt;
                   }),
           })}};
  // Made on the tester's loop.
  std::shared_ptr<FakeServerChoice> choice_ = std::make_shared<FakeServerChoice>();
  ui::MethodChannel methods_{kVpnChannel, tester_.platform().messenger()};
  ui::EventChannel events_{kStatusChannel, tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
  std::shared_ptr<platform::SettingsStore> store_;
  std::unique_ptr<ui::Router> router_;
};

}  // namespace app::testing
