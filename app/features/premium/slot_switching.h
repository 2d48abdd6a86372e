#pragma once

// What changing the active account slot involves beyond the settings store: publishing the new
// id, dropping what was fetched for the old slot, and the slots' file servers.

#include <string>

#include "ui/loop/task.h"
#include "ui/state/provider_container.h"

namespace app {

// Publishes the store's active slot and fetches its account and device status afresh.
void publishActiveSlot(ui::ProviderContainer& container);

// Makes `slotId` active (an id not in the list is ignored), publishes it and brings its file
// server up, with remote access when the slot starts it automatically.
ui::Task<void> switchAccountSlot(ui::ProviderContainer& container, std::string slotId);

// Starts the slot's file server when it is stopped and, when the slot's remote access starts
// automatically, turns it on. Never fails.
ui::Task<void> ensureSlotServerUp(ui::ProviderContainer& container, std::string slotId);

// Removes the active slot from this device: stops its file server, unregisters its device on
// the service when it has one (an unreachable service does not stop the removal), drops the
// slot with its settings and publishes the slot that becomes active.
ui::Task<void> removeAccountSlotEverywhere(ui::ProviderContainer& container, std::string slotId);

}  // namespace app
