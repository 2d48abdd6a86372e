#pragma once

// Test scaffolding for screens: the real settings store in a temp folder, the channel proxy
// over the tester's fake desktop program (which, like the real one, has no handler for the
// installed applications, icons or mock locations), the service's API and a place search on
// loopback HTTPS, one stored server on demand, and a router that shows the screen under test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/core/vpn/vpn_state.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/geocoding_service.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "platform/http/http_client.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_pki.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace app::testing {

// GoogleTest builds a new fixture for each test, so channel answers, settings and secrets do not
// carry over from one test to the next.
class ScreenFixture : public ::testing::Test {
 protected:
  static constexpr const char* kVpn = "skelvan/vpn";

  ScreenFixture() {
    using ::testing::AnyNumber;
    using ::testing::Return;
    tester_.platform().serve(kVpn);
    status_ = &tester_.platform().eventChannel("skelvan/vpn_status");
    // Any number of calls includes none, so a test that never connects passes too. Where a test
    // sets its own expectation for one of these methods, gmock tries the newest first, so the
    // test's one wins.
    for (const char* method : {"startVpn", "stopVpn", "appLog"}) {
      EXPECT_CALL(tester_.platform().method(kVpn, method), Call).Times(AnyNumber());
    }
    EXPECT_CALL(tester_.platform().method(kVpn, "prepare"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(true));
    EXPECT_CALL(tester_.platform().method(kVpn, "getBootVpn"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return("0\n"));
    answerStatus("disconnected");
  }
  ~ScreenFixture() override {
    // The mounted App holds a bare pointer to router_, and router_ is the first member destroyed.
    // Swapping in an empty box here takes the App away while the router still exists.
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
  }

  // May be called repeatedly: the newest matching expectation answers, and the older ones stay
  // satisfied because they accept zero calls.
  void answerStatus(const char* status) {
    EXPECT_CALL(tester_.platform().method(kVpn, "getStatus"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value(status)));
  }

  // The tunnel as the core sees it once the program reported `status`.
  void tunnelIs(const char* status) {
    // Set before the provider is read, since that read may be what first asks for the status. An
    // event is sent only if the provider already holds a value; otherwise the wait below relies on
    // this answer. `status` must be spelled as vpnStateName spells it, or the wait fails.
    // ASSERT_TRUE leaves only this helper, not the calling test.
    answerStatus(status);
    auto& c = tester_.container();
    bool subscribed = c.read(vpnStatusProvider).hasValue();
    if (subscribed) status_->send(status);
    ASSERT_TRUE(tester_.loop().runUntil([&] {
      ui::AsyncValue<VpnState> seen = c.read(vpnStatusProvider);
      return seen.hasValue() && vpnStateName(seen.value()) == status;
    }));
  }

  // A server chosen as the default, so that a connect has something to start.
  void chooseServer() {
    Server server = VlessServer{.id = "nl",
                                .name = "NL",
                                .address = "nl.example.net",
                                .port = 443,
                                .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                                .security = "tls",
                                .sni = "nl.example.net"};
    // The server is stored before its id becomes the default, and "nl" must stay equal to the id
    // above.
    finish(tester_.container().read(serversProvider.notifier())->add(server));
    finish(tester_.container().read(defaultServerIdProvider.notifier())->set("nl"));
  }

  template <class T>
  T finish(ui::Task<T> task) {
    // Keeps the started task's future while the loop runs. The check is EXPECT_TRUE because
    // ASSERT_TRUE contains a bare return, which does not compile in a function returning T.
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(tester_.loop().runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  // The routes, "/" first; shows `location`.
  void show(std::vector<ui::GoRoute> routes, const std::string& location,
            ui::Size window = {900, 700}) {
    tester_.setWindowSize(window);
    router_ = std::make_unique<ui::Router>(
        ui::RouterConfig{.initialLocation = location, .routes = std::move(routes)});
    tester_.pumpWidget(ui::App(
        {.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = router_.get()}));
    tester_.pump();
  }

  // Lets writes, channel answers and restarts under way end.
  void settle() {
    tester_.pump();
    // The value is of no interest: waiting for this write keeps the loop running until it
    // completes. The pumps after it let a second pass for scheduled work and then handle what that
    // caused. The key test.settled remains in the store.
    finish(store_->setBool("test.settled", true));
    tester_.pump(std::chrono::seconds(1));
    tester_.pump();
  }

  // Matches on the method name alone, whatever the channel, and keeps the order of the calls. The
  // result is a copy, so later calls do not appear in it; it is empty if there were none.
  std::vector<ui::FakePlatform::Call> callsOf(const std::string& method) {
    std::vector<ui::FakePlatform::Call> found;
    for (const auto& call : tester_.platform().calls()) {
      if (call.method == method) found.push_back(call);
    }
    return found;
  }

  // Drops the build context and route state, so it suits only screens that need neither.
  static ui::GoRoute route(std::string path, std::function<ui::WidgetPtr()> screen) {
    return {std::move(path),
            [screen](ui::BuildContext&, const ui::RouteState&) { return screen(); }};
  }

  // Declared first and so removed last, after the store whose file lies in it.
  TempDir dir_{"routing-screens"};
  test_support::LoopbackHttpServer places_;
  test_support::FakeBillingService service_;
  ui::WidgetTester tester_{
      {.overrides = app::testing::appSideOverrides(
           store_, channel_,
           {
               testCaHttpClient(),
               placeSearchBaseProvider.overrideWith([this](ui::Ref&) { return places_.baseUrl(); }),
               billingApiServiceProvider.overrideWith([this](ui::Ref&) { return apiOf(service_); }),
           },
           [this] { return secrets_; })}};
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
  std::shared_ptr<platform::SecretStore> secrets_ = std::make_shared<platform::FakeSecretStore>();
  // Borrowed from tester_'s platform and set in the constructor; tunnelIs sends its events through
  // it.
  ui::FakeEventChannel* status_ = nullptr;
  // Both channels need tester_'s messenger, so they come after tester_ and before channel_, which
  // is built from them. Their names must match those the constructor sets up on the fake platform.
  ui::MethodChannel methods_{kVpn, tester_.platform().messenger()};
  ui::EventChannel events_{"skelvan/vpn_status", tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
  std::unique_ptr<ui::Router> router_;
};

}  // namespace app::testing
