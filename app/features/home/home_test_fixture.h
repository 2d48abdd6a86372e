/*
 * Mounts one page in a small routed app and lets a test play both sides around it: the program
 * through channel expectations and status events, the service through values that provider
 * overrides hand out. A test sets its answers, mounts the page with show, and then uses finish,
 * until or settle to move the loop, since nothing proceeds between these calls. Construction order
 * matters: the tester comes before the store and channels that are made on its loop.
 */
#pragma once

// The home screen's parts over a real settings file and the channel proxy, with the desktop
// program faked on the tester's loop and the service's answers supplied by the test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/core/network/billing_api_service_records.h"
#include "app/features/home/overlay_workers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "app/theme.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app::testing {

// A free coroutine with a by-value parameter keeps the answer in its own frame, so the task does
// not depend on the fixture's member while it waits.
inline ui::Task<std::optional<BillingAccount>> accountAnswer(std::optional<BillingAccount> a) {
  co_return a;
}
inline ui::Task<SystemMessage> noticeAnswer(SystemMessage m) { co_return m; }
inline ui::Task<UpdateCheck> updateAnswer(UpdateCheck u) { co_return u; }

class HomeFixture : public ::testing::Test {
 public:
  HomeFixture() {
    using ::testing::AnyNumber;
    using ::testing::Return;
    platform().serve(kVpnChannel);
    status_ = &platform().eventChannel(kStatusChannel);
    // These may be called any number of times and get the mock's default answer. A test that cares
    // sets a later expectation, which gMock tries first.
    for (const char* method : {"startVpn", "stopVpn", "appLog", "showToast", "moveTaskToBack",
                               "moveToBackground", "setVoiceRecording"}) {
      EXPECT_CALL(platform().method(kVpnChannel, method), Call).Times(AnyNumber());
    }
    prepareAnswers(true);
    EXPECT_CALL(platform().method(kVpnChannel, "getBootVpn"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value("0\n")));
    EXPECT_CALL(platform().method(kVpnChannel, "getStatus"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value("disconnected")));
  }
  ~HomeFixture() override {
    // Takes the page down while the members still exist: hanging work is released first, the empty
    // box removes the page, 30 s let remaining timers run out, and settle waits for the last
    // writes.
    choice_->releaseHangingWork();
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump(std::chrono::seconds(30));
    settle();
  }

  // Lets the work under way end: the settings store writes on a thread of its own, so each
  // round waits for a write queued behind the earlier ones.
  void settle() {
    // A frame can start work that queues new writes, so one round is not enough. Work that needs
    // more than six has to be waited for with until.
    for (int round = 0; round < 6; ++round) {
      finish(store_->setBool("test.settled", true));
      tester_.pump();
    }
  }
  // Runs the loop, with frames, until `done` holds.
  bool until(const std::function<bool()>& done) {
    return tester_.loop().runUntil([&] {
      tester_.pump();
      return done();
    });
  }

  ui::FakePlatform& platform() { return tester_.platform(); }
  ui::ProviderContainer& container() { return tester_.container(); }
  RoutingRepository& repo() { return *container().read(routingRepositoryProvider); }

  // Can be called again: the newest matching expectation wins, so a later false replaces the
  // constructor's true.
  void prepareAnswers(bool granted) {
    EXPECT_CALL(platform().method(kVpnChannel, "prepare"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value(granted)));
  }

  // `page` at "/", with "/settings" and "/quick-settings" to go to.
  void show(ui::WidgetPtr page) {
    // Kept in a member because the route at "/" returns it each time it is built.
    page_ = std::move(page);
    auto other = [](std::string name) {
      return [name](ui::BuildContext&, const ui::RouteState&) { return ui::Text(name); };
    };
    // The router shown so far stays until the new app has replaced it.
    auto shown = std::move(router_);
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .routes = {{"/", [this](ui::BuildContext&, const ui::RouteState&) { return page_; }},
                   {"/settings", other("Settings page")},
                   {"/quick-settings", other("Quick settings page")}}});
    tester_.pumpWidget(ui::App({.theme = AppTheme::light(),
                                .darkTheme = AppTheme::dark(),
                                .themeMode = ui::ThemeMode::light,
                                .locale = ui::Locale{"en", ""},
                                .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .router = router_.get()}));
    tester_.pump();
    shown.reset();
  }

  // Runs a task to its end from plain test code and hands back its result. If the loop stops
  // before the task is complete it throws, so await_resume is never reached without a result.
  template <class T>
  T finish(ui::Task<T> task) {
    auto done = ui::start(std::move(task));
    if (!tester_.loop().runUntil([&] { return done.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    return done.await_resume();
  }

  void addServer(const Server& server) {
    finish(container().read(serversProvider.notifier())->add(server));
  }
  void select(std::optional<std::string> selection) {
    finish(container().read(defaultServerIdProvider.notifier())->set(std::move(selection)));
  }
  // The program reports the tunnel's state.
  void tunnel(const char* status) {
    status_->send(ui::Value(status));
    // The frame lets the page take up the new state before the test goes on.
    tester_.pump();
  }
  bool busy() { return container().read(vpnBusyProvider); }
  // Counts over the whole record, the calls made while mounting included, so a test may need to
  // compare with an earlier count.
  std::size_t callsOf(const std::string& method) {
    std::size_t n = 0;
    for (const auto& call : platform().calls()) n += call.method == method;
    return n;
  }

  // Declared first and so destroyed last, because the store keeps settings.json in it.
  TempDir dir_{"home-test"};
  test_support::FakeBillingService service_;
  // The overrides copy these three when their provider runs; a change made after that shows only
  // once the provider runs again.
  std::optional<BillingAccount> account_;
  SystemMessage notice_;
  UpdateCheck update_;
  std::shared_ptr<OverlayWorkers> overlayWorkers_;
  // The override lambdas hold `this` and look at the members only when a provider is created, so
  // choice_ may be declared further down and overlayWorkers_ set in the test.
  ui::WidgetTester tester_{
      {.windowSize = {800, 900},
       .overrides = app::testing::appSideOverrides(
           store_, channel_,
           {
               serverChoiceProvider.overrideWith(
                   [this](ui::Ref&) { return std::shared_ptr<ServerChoice>(choice_); }),
               billingApiServiceProvider.overrideWith([this](ui::Ref&) { return apiOf(service_); }),
               activeAccountProvider.overrideWith(
                   [this](ui::Ref&) { return accountAnswer(account_); }),
               systemMessageProvider.overrideWith(
                   [this](ui::Ref&) { return noticeAnswer(notice_); }),
               updateCheckProvider.overrideWith([this](ui::Ref&) { return updateAnswer(update_); }),
               overlayWorkersProvider.overrideWith([this](ui::Ref&) { return overlayWorkers_; }),
           })}};
  // Made on the tester's loop.
  std::shared_ptr<FakeServerChoice> choice_ = std::make_shared<FakeServerChoice>();
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_.path() / "settings.json");
  // Points to a channel that the fake platform hands out by reference; tunnel sends its reports
  // through it.
  ui::FakeEventChannel* status_ = nullptr;
  // Both channels use the messenger of the tester's platform, so they have to come after tester_
  // and before channel_, which is built from them.
  ui::MethodChannel methods_{kVpnChannel, tester_.platform().messenger()};
  ui::EventChannel events_{kStatusChannel, tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
  ui::WidgetPtr page_;
  // The app gets only a raw pointer to this router, so it must last until the tree has let go of
  // it; show and the destructor both replace the tree first.
  std::unique_ptr<ui::Router> router_;
};

}  // namespace app::testing
