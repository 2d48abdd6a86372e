#pragma once

// Test scaffolding for the routing controls: the widget tester over a real settings file, the
// real controller and channel proxy over a scripted desktop program, and a stand-in for
// automatic server choice.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service_records.h"
#include "app/core/storage/server_repository.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/structure.h"

namespace app::testing {

class RoutingWidgetFixture : public ::testing::Test {
 protected:
  RoutingWidgetFixture() {
    using ::testing::AnyNumber;
    using ::testing::Return;
    store_ = std::make_shared<platform::SettingsStore>(dir_ / "settings.json");
    auto& platform = tester_.platform();
    platform.serve(kVpnChannel);
    statusEvents_ = &platform.eventChannel(kStatusChannel);
    for (const char* method : {"startVpn", "stopVpn", "appLog"}) {
      EXPECT_CALL(platform.method(kVpnChannel, method), Call).Times(AnyNumber());
    }
    EXPECT_CALL(platform.method(kVpnChannel, "prepare"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(true));
    EXPECT_CALL(platform.method(kVpnChannel, "getBootVpn"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return("0\n"));
    setStatusAnswer("disconnected");
    tester_.setWindowSize({900, 1400});
  }
  ~RoutingWidgetFixture() override {
    choice_->releaseHangingWork();
    tester_.pumpWidget(ui::SizedBox());
    settle();
  }

  // The widget on a page of a fresh app that has the catalogue.
  void show(ui::WidgetPtr body) {
    tester_.pumpWidget(ui::SizedBox());
    tester_.pumpWidget(ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .home = ui::Scaffold({.body = std::move(body)})}));
  }

  void setStatusAnswer(const char* status) {
    EXPECT_CALL(tester_.platform().method(kVpnChannel, "getStatus"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value(status)));
  }

  // The tunnel as the core sees it once the program reported `status`.
  void tunnelIs(const char* status) {
    setStatusAnswer(status);
    auto& c = tester_.container();
    auto seen = [&] {
      ui::AsyncValue<VpnState> state = c.read(vpnStatusProvider);
      return state.hasValue() && vpnStateName(state.value()) == status;
    };
    if (c.read(vpnStatusProvider).hasValue()) statusEvents_->send(status);
    ASSERT_TRUE(tester_.loop().runUntil(seen));
  }

  // Lets the work still under way end: store writes and channel answers.
  void settle() {
    auto written = ui::start(store_->setBool("test.settled", true));
    tester_.loop().runUntil([&] { return written.isCompleted(); });
    tester_.pump();
  }

  template <class T>
  T run(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!tester_.loop().runUntil([&] { return result.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }

  void addServers(const std::vector<Server>& servers) {
    auto& c = tester_.container();
    for (const auto& server : servers) run(c.read(serversProvider.notifier())->add(server));
  }

  std::size_t callCount(const std::string& method) {
    std::size_t count = 0;
    for (const auto& call : tester_.platform().calls()) count += call.method == method;
    return count;
  }

  RoutingRepository& repo() { return *tester_.container().read(routingRepositoryProvider); }

  TempDir dir_{"routing-widgets"};
  // Made once the tester's loop runs.
  std::shared_ptr<platform::SettingsStore> store_;
  bool isAdmin_ = true;
  ui::WidgetTester tester_{
      {.overrides = {
           sharedPreferencesProvider.overrideWith([this](ui::Ref&) { return store_; }),
           secretStoreProvider.overrideWith([](ui::Ref&) {
             return std::shared_ptr<platform::SecretStore>(
                 std::make_shared<platform::FakeSecretStore>());
           }),
           vpnPlatformChannelProvider.overrideWith([this](ui::Ref&) { return channel_; }),
           serverChoiceProvider.overrideWith(
               [this](ui::Ref&) -> std::shared_ptr<ServerChoice> { return choice_; }),
           activeAccountProvider.overrideWith(
               [this](ui::Ref&) -> ui::Task<std::optional<BillingAccount>> {
                 co_return BillingAccount{.email = "a@example.net", .isAdmin = isAdmin_};
               }),
       }}};
  std::shared_ptr<FakeServerChoice> choice_ = std::make_shared<FakeServerChoice>();
  ui::FakeEventChannel* statusEvents_ = nullptr;
  ui::MethodChannel methods_{kVpnChannel, tester_.platform().messenger()};
  ui::EventChannel events_{kStatusChannel, tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
};

}  // namespace app::testing
