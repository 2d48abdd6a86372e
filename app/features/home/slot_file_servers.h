#pragma once

// What the home screen's upkeep asks of each account slot's file server: the account's data,
// sync passes with the account's other devices and the service's relay hosts.

#include <memory>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service_records.h"
#include "ui/loop/task.h"
#include "ui/state/provider.h"

namespace app {

class SlotFileServers {
 public:
  virtual ~SlotFileServers() = default;
  // Gives the slot's file server the account's device identity, file password and preferred
  // relay where they differ from what it has.
  virtual ui::Task<void> applyAccount(std::string /*slotId*/, BillingAccount /*account*/) {
    co_return;
  }
  // One sync pass of the slot with the account's devices, named "d" and the device id.
  virtual ui::Task<void> syncWithDevices(std::string /*slotId*/,
                                         std::vector<std::string> /*deviceKeys*/) {
    co_return;
  }
  // Stores the relay hosts and picks one when the slot has none.
  virtual ui::Task<void> setFsRelays(std::string /*slotId*/, std::vector<FsRelay> /*relays*/) {
    co_return;
  }
};

// Built by the file store, over each slot's file server controller.
std::shared_ptr<SlotFileServers> makeSlotFileServers(ui::Ref& ref);
inline const auto slotFileServersProvider = ui::Provider<std::shared_ptr<SlotFileServers>>(
    [](ui::Ref& ref) { return makeSlotFileServers(ref); });

}  // namespace app
