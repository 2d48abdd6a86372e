#pragma once

// Test scaffolding for the home screen's upkeep: the real settings file, repositories and
// channel proxy, the service's API on loopback, and recording stand-ins for the file store's
// side, all in one container that a test can throw away and build again over the same file.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/routing/fake_tcp_network.h"
#include "app/features/home/home_run_scope.h"
#include "app/features/home/slot_file_servers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/service_side_fixture.h"
#include "app/startup_services.h"

namespace app::testing {

// Lines such as "apply <slot> <e-mail>", "sync <slot> d11,d12" or "relays <slot> <host>,…".
class RecordingFileServers : public SlotFileServers {
 public:
  ui::Task<void> applyAccount(std::string slotId, BillingAccount account) override {
    if (slotId == refusedSlot) throw std::runtime_error("folder gone");
    events.push_back("apply " + slotId + " " + account.email);
    if (onApply) onApply();
    co_return;
  }
  ui::Task<void> syncWithDevices(std::string slotId, std::vector<std::string> keys) override {
    events.push_back("sync " + slotId + " " + joined(keys));
    co_return;
  }
  ui::Task<void> setFsRelays(std::string slotId, std::vector<FsRelay> relays) override {
    std::vector<std::string> hosts;
    for (const auto& relay : relays) hosts.push_back(relay.host);
    events.push_back("relays " + slotId + " " + joined(hosts));
    co_return;
  }

  std::vector<std::string> events;
  std::function<void()> onApply;
  std::string refusedSlot;

 private:
  static std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  }
};

class RecordingSlotAutostart : public SlotAutostart {
 public:
  void kick() override { ++kicks; }
  int kicks = 0;
};

class HomeUpkeepFixture : public ServiceSideFixture {
 protected:
  ~HomeUpkeepFixture() override { settle(); }

  // Made on first use, so that a test can prepare the settings first.
  ui::ProviderContainer& c() {
    if (!container_) {
      std::vector<ui::Override> overrides = vpnSideOverrides();
      overrides.push_back(billingApiServiceProvider.overrideWithValue(api_));
      overrides.push_back(slotFileServersProvider.overrideWithValue(fileServers_));
      overrides.push_back(slotAutostartProvider.overrideWithValue(autostart_));
      overrides.push_back(tcpNetworkProvider.overrideWithValue(network_));
      container_ = std::make_unique<ui::ProviderContainer>(std::move(overrides));
    }
    return *container_;
  }

  // The tunnel as the program reports it, seen through this fixture's container.
  void tunnelIs(const char* status) {
    c();
    VpnSideFixture::tunnelIs(status);
  }

  // The screen's run-time scope; clearing `mounted_` takes the screen away.
  HomeRunScope ops() { return {&c(), mounted_}; }

  // The app ends and starts again over the same settings file.
  void restart() {
    settle();
    container_.reset();
    reopen();
    serverRepo_ = std::make_shared<ServerRepository>(store());
  }

  std::vector<std::string> serverIds() {
    std::vector<std::string> ids;
    for (const auto& server : serverRepo_->getAll()) ids.push_back(server.id());
    return ids;
  }

  // Latencies on loopback are below a millisecond, so measured ones come from here.
  std::shared_ptr<FakeTcpNetwork> network_ = std::make_shared<FakeTcpNetwork>();
  std::shared_ptr<bool> mounted_ = std::make_shared<bool>(true);
  std::shared_ptr<RecordingFileServers> fileServers_ = std::make_shared<RecordingFileServers>();
  std::shared_ptr<RecordingSlotAutostart> autostart_ = std::make_shared<RecordingSlotAutostart>();
};

}  // namespace app::testing
