#pragma once

// Test scaffolding for the VPN side: the real settings store and repositories, the channel
// proxy over a fake desktop program, a stand-in for automatic server choice, and the container
// that ties them together.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/storage/repository_fixture.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/server_choice.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"
#include "ui/testing/fake_platform.h"

namespace app::testing {

inline constexpr const char* kVpnChannel = "skelvan/vpn";
inline constexpr const char* kStatusChannel = "skelvan/vpn_status";

// Answers as configured and records what it was asked.
class FakeServerChoice : public ServerChoice {
 public:
  struct Request {
    AutoScope scope;
    ServerIdSet exclude;
    std::optional<std::string> group;
    friend bool operator==(const Request&, const Request&) = default;
  };

  // Answers of resolveAuto in turn; the last one repeats. A choice that never ends when
  // `resolveHangs` is set.
  std::vector<std::optional<std::string>> resolved = {std::nullopt};
  bool resolveHangs = false;
  std::optional<std::string> first;
  std::vector<std::string> pool;
  std::vector<std::string> alternatives;
  bool reprovisionHangs = false;

  std::vector<Request> resolveRequests;
  std::vector<Request> firstRequests;
  std::vector<std::string> reprovisioned;

  ui::Task<std::optional<std::string>> resolveAuto(std::vector<Server>, AutoScope scope,
                                                   ServerIdSet exclude,
                                                   std::optional<std::string> group) override {
    std::size_t turn = std::min(resolveRequests.size(), resolved.size() - 1);
    resolveRequests.push_back({scope, std::move(exclude), std::move(group)});
    if (resolveHangs) co_await never_.future();
    co_return resolved[turn];
  }
  std::optional<std::string> firstInScope(const std::vector<Server>&, AutoScope scope,
                                          const ServerIdSet& avoid,
                                          const std::optional<std::string>& group) override {
    firstRequests.push_back({scope, avoid, group});
    return first;
  }
  std::vector<std::string> autoPoolIds(const std::vector<Server>&,
                                       const std::optional<std::string>&, const std::string&,
                                       AutoScope) override {
    return pool;
  }
  std::vector<std::string> altProbeIds(const std::vector<Server>&, const std::string&,
                                       const std::optional<std::string>&, AutoScope) override {
    return alternatives;
  }
  ui::Task<bool> reprovisionNode(std::string serverId) override {
    reprovisioned.push_back(serverId);
    if (reprovisionHangs) co_await never_.future();
    co_return true;
  }

  // Lets the work that was made to hang end, so that the test leaves nothing behind.
  void releaseHangingWork() {
    if (!never_.isCompleted()) never_.complete();
  }

 private:
  ui::Completer<void> never_;
};

// A VLESS server with REALITY, complete enough for an engine configuration.
inline Server nlServer() {
  return VlessServer{.id = "nl",
                     .name = "NL",
                     .address = "nl.example.net",
                     .port = 443,
                     .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                     .security = "reality",
                     .sni = "www.microsoft.com",
                     .publicKey = "pbk",
                     .shortId = "ab"};
}

class VpnSideFixture : public RepositoryFixture {
 protected:
  VpnSideFixture() {
    using ::testing::_;
    using ::testing::AnyNumber;
    using ::testing::Return;
    platform_.serve(kVpnChannel);
    statusEvents_ = &platform_.eventChannel(kStatusChannel);
    for (const char* method : {"startVpn", "stopVpn", "setBootVpn", "appLog", "setLaunchOnBoot",
                               "setLaunchMinimized", "setShowNotification"}) {
      EXPECT_CALL(platform_.method(kVpnChannel, method), Call).Times(AnyNumber());
    }
    EXPECT_CALL(platform_.method(kVpnChannel, "prepare"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(true));
    EXPECT_CALL(platform_.method(kVpnChannel, "getBootVpn"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return("0\n"));
    setStatusAnswer("disconnected");
  }
  ~VpnSideFixture() override {
    choice_->releaseHangingWork();
    settle();
    container_.reset();
  }

  // Lets the work still under way end: writes that nobody awaited and channel answers.
  void settle() {
    try {
      finish(store().setBool("test.settled", true));
    } catch (const std::exception&) {
      // A test that broke the store on purpose.
    }
    loop_.pump();
  }

  // The status the program reports when asked.
  void setStatusAnswer(const char* status) {
    EXPECT_CALL(platform_.method(kVpnChannel, "getStatus"), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value(status)));
  }

  // The real stores, the channel proxy and the choice stand-in, for a container.
  std::vector<ui::Override> vpnSideOverrides() {
    auto repo = std::shared_ptr<RoutingRepository>(std::shared_ptr<void>(), repo_.get());
    return {routingRepositoryProvider.overrideWithValue(repo),
            serverRepositoryProvider.overrideWithValue(serverRepo_),
            vpnPlatformChannelProvider.overrideWithValue(channel_),
            serverChoiceProvider.overrideWithValue(choice_)};
  }

  ui::ProviderContainer& container() {
    if (!container_) container_ = std::make_unique<ui::ProviderContainer>(vpnSideOverrides());
    return *container_;
  }
  VpnController& controller() { return *container().read(vpnControllerProvider); }

  // The tunnel as the core sees it once the program reported `status`.
  void tunnelIs(const char* status) {
    setStatusAnswer(status);
    auto& c = container();
    auto seen = [&] {
      ui::AsyncValue<VpnState> seen = c.read(vpnStatusProvider);
      return seen.hasValue() && vpnStateName(seen.value()) == status;
    };
    if (!c.read(vpnStatusProvider).hasValue()) {
      loop_.runUntil(seen);
    } else {
      statusEvents_->send(status);
      loop_.runUntil(seen);
    }
    ASSERT_TRUE(seen());
  }

  // Runs the task to its end; its error, if any, is rethrown.
  template <class T>
  T run(ui::Task<T> task) {
    return finish(std::move(task));
  }

  void addServers(const std::vector<Server>& servers) {
    for (const auto& server : servers) finish(serverRepo_->add(server));
  }

  std::vector<ui::FakePlatform::Call> callsOf(const std::string& method) const {
    std::vector<ui::FakePlatform::Call> found;
    for (const auto& call : platform_.calls()) {
      if (call.method == method) found.push_back(call);
    }
    return found;
  }

  ui::FakePlatform platform_{loop_};
  ui::FakeEventChannel* statusEvents_ = nullptr;
  ui::MethodChannel methods_{kVpnChannel, platform_.messenger()};
  ui::EventChannel events_{kStatusChannel, platform_.messenger()};
  std::shared_ptr<VpnPlatformChannel> channel_ =
      std::make_shared<VpnPlatformChannel>(methods_, events_);
  std::shared_ptr<ServerRepository> serverRepo_ = std::make_shared<ServerRepository>(store());
  std::shared_ptr<FakeServerChoice> choice_ = std::make_shared<FakeServerChoice>();
  std::unique_ptr<ui::ProviderContainer> container_;
};

}  // namespace app::testing
