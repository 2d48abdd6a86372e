#pragma once

// Test scaffolding for the home screen's run time: the real settings store, repositories,
// channel proxy, controller and rotation on the widget tester's virtual-time loop, the
// program's side faked, the service's API on loopback, a network without sockets for the
// reachability checks, and a stand-in for the automatic choice that the test steers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/routing/fake_tcp_network.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/home/health_probe.h"
#include "app/features/home/home_screen.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/service_api.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace app::testing {

// The tunnel's probe ports and the connectivity check as a test scripts them, each answering
// after `delay` on the loop's clock. Counts the checks under way at once.
class ScriptedHealthChecks : public HealthChecks {
 public:
  bool internet = true;
  bool tunnelAlive = true;
  bool telegram = true;
  std::vector<bool> alternatives;
  ui::Duration delay{};

  std::vector<std::string> asked;
  int underWay = 0;
  int mostUnderWay = 0;

  ui::Task<bool> probeInternet() override { return answer("internet", internet); }
  ui::Task<bool> probeTunnelAlive() override { return answer("tunnel", tunnelAlive); }
  ui::Task<bool> probeTelegramViaTunnel() override { return answer("telegram", telegram); }
  ui::Task<bool> probeAltCandidateWorks(int index) override {
    bool works = std::size_t(index) < alternatives.size() && alternatives[std::size_t(index)];
    return answer("alt" + std::to_string(index), works);
  }

 private:
  ui::Task<bool> answer(std::string check, bool result) {
    asked.push_back(std::move(check));
    mostUnderWay = std::max(mostUnderWay, ++underWay);
    co_await ui::delay(delay);
    --underWay;
    co_return result;
  }
};

class HomeFixture : public ::testing::Test {
 protected:
  HomeFixture() {
    using ::testing::AnyNumber;
    using ::testing::Return;
    auto& fake = tester_.platform();
    fake.serve(kVpnChannel);
    statusEvents_ = &fake.eventChannel(kStatusChannel);
    for (const char* method :
         {"startVpn", "stopVpn", "appLog", "setLaunchOnBoot", "setLaunchMinimized",
          "setShowNotification", "scheduleAutoUpdate", "setFloatingOverlay",
          "setFolderLauncherOverlay", "setScreenshotOverlay", "setNotesOverlay", "setVoiceOverlay",
          "setTextNoteOverlay"}) {
      EXPECT_CALL(fake.method(kVpnChannel, method), Call).Times(AnyNumber());
    }
    EXPECT_CALL(fake.method(kVpnChannel, "prepare"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(true));
    setBootVpnAnswer("0\n");
    setStatusAnswer("disconnected");
    network_.answer("1.1.1.1", std::chrono::milliseconds(20));
  }
  ~HomeFixture() override {
    choice_->releaseHangingWork();
    tester_.pumpWidget(ui::SizedBox());
    settle();
    // Work the screen left waiting wakes up and ends.
    advance(std::chrono::minutes(5));
  }

  // Shows `page` as the one page of an app in English.
  void show(ui::WidgetPtr page) {
    tester_.pumpWidget(ui::App({.locale = ui::Locale{"en", ""},
                                .supportedLocales = appLocalizationsSupportedLocales(),
                                .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .home = std::move(page)}));
    tester_.pump();
  }

  void showHome() { show(ui::make<HomeScreen>()); }
  void leaveHome() {
    tester_.pumpWidget(ui::SizedBox());
    settle();
  }
  // The window goes to the background and comes back.
  void foregroundReturn() {
    tester_.report(ui::report::Lifecycle{ui::AppLifecycleState::paused});
    tester_.report(ui::report::Lifecycle{ui::AppLifecycleState::resumed});
    settle();
  }

  ui::ProviderContainer& container() { return tester_.container(); }
  RoutingRepository& repo() { return *container().read(routingRepositoryProvider); }
  VpnController& controller() { return *container().read(vpnControllerProvider); }

  // Runs the task to its end with real waits for the store and the service; virtual time
  // stands still.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!tester_.loop().runUntil([&] { return result.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }
  // Lets the work under way end without moving virtual time: chains of store writes, channel
  // answers and deferred reactions, each link of which waits for the one before.
  void settle() {
    for (int link = 0; link < 12; ++link) {
      finish(store_->setBool("test.settled", link % 2 == 0));
      tester_.pump();
    }
  }
  // Moves virtual time, then lets what that started run as far as it gets without time.
  template <class Rep, class Period>
  void advance(std::chrono::duration<Rep, Period> d) {
    tester_.pump(d);
    settle();
  }

  void addServers(const std::vector<Server>& servers) {
    for (const auto& server : servers) finish(serverRepo()->add(server));
    container().invalidate(serversProvider);
  }
  void select(std::optional<std::string> selection) {
    finish(container().read(defaultServerIdProvider.notifier())->set(std::move(selection)));
    settle();
  }

  void setStatusAnswer(const char* status) {
    EXPECT_CALL(tester_.platform().method(kVpnChannel, "getStatus"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value(status)));
  }
  void setBootVpnAnswer(const char* answer) {
    EXPECT_CALL(tester_.platform().method(kVpnChannel, "getBootVpn"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value(answer)));
  }
  // The program reports a new tunnel state, and answers queries with it from now on.
  void tunnel(const char* status) {
    setStatusAnswer(status);
    statusEvents_->send(status);
    settle();
  }

  std::vector<ui::FakePlatform::Call> callsOf(const std::string& method) {
    std::vector<ui::FakePlatform::Call> found;
    for (const auto& call : tester_.platform().calls()) {
      if (call.method == method) found.push_back(call);
    }
    return found;
  }
  std::vector<std::string> logLines(const std::string& tag) {
    std::vector<std::string> lines;
    for (const auto& call : callsOf("appLog")) {
      if (call.args.asMap().find("tag")->asString() == tag) {
        lines.push_back(call.args.asMap().find("msg")->asString());
      }
    }
    return lines;
  }

  std::shared_ptr<ServerRepository> serverRepo() {
    return container().read(serverRepositoryProvider);
  }

  TempDir dir_{"home-test"};
  test_support::FakeBillingService service_;
  ui::WidgetTester tester_{
      {.overrides = app::testing::appSideOverrides(
           store_, channel_,
           {
               serverChoiceProvider.overrideWith(
                   [this](ui::Ref&) { return std::shared_ptr<ServerChoice>(choice_); }),
               billingApiServiceProvider.overrideWith([this](ui::Ref&) { return apiOf(service_); }),
               healthChecksProvider.overrideWith(
                   [this](ui::Ref&) { return std::shared_ptr<HealthChecks>(checks_); }),
               tcpNetworkProvider.overrideWith([this](ui::Ref&) {
                 return std::shared_ptr<platform::net::TcpNetwork>(std::shared_ptr<void>(),
                                                                   &network_);
               }),
           })}};
  ui::MethodChannel methods_{kVpnChannel, tester_.platform().messenger()};
  ui::EventChannel events_{kStatusChannel, tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
  ui::FakeEventChannel* statusEvents_ = nullptr;
  // Made on the tester's loop.
  std::shared_ptr<FakeServerChoice> choice_ = std::make_shared<FakeServerChoice>();
  FakeTcpNetwork network_;
  std::shared_ptr<ScriptedHealthChecks> checks_ = std::make_shared<ScriptedHealthChecks>();
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(dir_.path() / "settings.json");
};

}  // namespace app::testing
