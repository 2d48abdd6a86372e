#pragma once

// Test scaffolding for the routing controls: the widget tester over a real settings file, the
// real controller, rotation and channel proxy over a scripted desktop program, the real
// automatic choice over a network without sockets, a service that cannot be reached, and a
// stand-in for the choice the controller's connect makes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_records.h"
#include "app/core/routing/fake_tcp_network.h"
#include "app/core/storage/server_repository.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "tests/support/loopback_http_server.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"

namespace app::testing {

class RoutingWidgetFixture : public ::testing::Test {
 protected:
  // `more` adds to the entries the fixture supplies.
  explicit RoutingWidgetFixture(std::vector<ui::Override> more = {}) : more_(std::move(more)) {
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
    tester_.loop().setErrorHandler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        errors_.push_back(e.what());
      }
    });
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

  // Lets the work still under way end: store writes, channel answers and a restart of the
  // tunnel, in a second of virtual time.
  void settle() {
    // Work that writes several times queues its next write only after the one before. Waiting
    // for a write takes no virtual time, so that message bars stay for their whole time.
    auto& loop = tester_.loop();
    for (int round = 0; round < 4; ++round) {
      loop.pump(std::chrono::milliseconds(250));
      auto written = ui::start(store_->setBool("test.settled", true));
      if (!loop.runUntil([&] { return written.isCompleted(); })) {
        throw std::logic_error("the store did not write");
      }
    }
    tester_.pump();
  }

  // Real I/O and virtual time until `done` holds or 100 s of virtual time have passed.
  bool waitFor(const std::function<bool()>& done) {
    auto& loop = tester_.loop();
    for (int i = 0; i < 2000 && !done(); ++i) {
      loop.runUntil(done, std::chrono::milliseconds(1));
      loop.pump(std::chrono::milliseconds(50));
    }
    return done();
  }

  // Runs the task to its end.
  template <class T>
  T run(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!waitFor([&] { return result.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }

  void addServers(const std::vector<Server>& servers) {
    auto& c = tester_.container();
    for (const auto& server : servers) run(c.read(serversProvider.notifier())->add(server));
  }

  // The first text of `order` missing from the screen or shown out of that order; none when
  // all are there in order.
  std::optional<std::string> outOfOrder(const std::vector<std::string>& order) {
    auto texts = tester_.texts();
    auto at = texts.begin();
    for (const auto& text : order) {
      at = std::find(at, texts.end(), text);
      if (at == texts.end()) return text;
    }
    return std::nullopt;
  }

  std::size_t callCount(const std::string& method) {
    std::size_t count = 0;
    for (const auto& call : tester_.platform().calls()) count += call.method == method;
    return count;
  }

  RoutingRepository& repo() { return *tester_.container().read(routingRepositoryProvider); }

  TempDir dir_{"routing-widgets"};
  // Errors that nobody awaited.
  std::vector<std::string> errors_;
  bool isAdmin_ = true;
  FakeTcpNetwork network_;
  std::vector<ui::Override> more_;
  static std::vector<ui::Override> joined(std::vector<ui::Override> own,
                                          const std::vector<ui::Override>& more) {
    own.insert(own.end(), more.begin(), more.end());
    return own;
  }
  ui::WidgetTester tester_{
      {.overrides = app::testing::appSideOverrides(
           store_, channel_,
           joined(
               {
                   serverChoiceProvider.overrideWith(
                       [this](ui::Ref&) -> std::shared_ptr<ServerChoice> { return choice_; }),
                   tcpNetworkProvider.overrideWith([this](ui::Ref&) {
                     return std::shared_ptr<platform::net::TcpNetwork>(std::shared_ptr<void>(),
                                                                       &network_);
                   }),
                   billingApiServiceProvider.overrideWith([](ui::Ref&) {
                     const std::string refused =
                         "https://127.0.0.1:" +
                         std::to_string(test_support::refusingLoopbackPort());
                     return std::make_shared<BillingApiService>(
                         BillingApiTransport::create({refused, refused}));
                   }),
                   activeAccountProvider.overrideWith(
                       [this](ui::Ref&) -> ui::Task<std::optional<BillingAccount>> {
                         co_return BillingAccount{.email = "a@example.net", .isAdmin = isAdmin_};
                       }),
               },
               more_))}};
  // Made once the tester's loop runs, and gone before it: the store's writer posts to it.
  std::shared_ptr<platform::SettingsStore> store_;
  std::shared_ptr<FakeServerChoice> choice_ = std::make_shared<FakeServerChoice>();
  ui::FakeEventChannel* statusEvents_ = nullptr;
  ui::MethodChannel methods_{kVpnChannel, tester_.platform().messenger()};
  ui::EventChannel events_{kStatusChannel, tester_.platform().messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
};

}  // namespace app::testing
