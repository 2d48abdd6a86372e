#pragma once

// Keeps a slot's file server in step with the slot's service account.

#include <optional>
#include <string>

#include "app/core/network/billing_api_service_records.h"
#include "app/features/fileserver/file_server_controller.h"

namespace ui {
class ProviderContainer;
}

namespace app {

enum class AccountVerdict { unreachable, disowned, ok };

// The first device the account marks as this one.
std::optional<BillingAccountDevice> currentAccountDevice(
    const std::optional<BillingAccount>& account);
// "d" and the current device's id; empty without one.
std::string accountDeviceKey(const std::optional<BillingAccount>& account);
// The current device's name trimmed; empty when missing, blank or made up automatically.
std::string accountDeviceName(const std::optional<BillingAccount>& account);
// How the loaded account stands to this device; `failed` when loading it ended in an error.
AccountVerdict accountVerdictOf(const std::optional<BillingAccount>& account, bool failed);

// Hands the account's identity to the controller in a microtask, and only when it differs from
// what the controller holds.
void applyAccountToFileServer(const BillingAccount& account,
                              std::shared_ptr<FileServerController> controller,
                              const FileServerState& state);
// Acts on the active slot's account once it has loaded; nothing while it loads.
void syncFileServerFromAccount(ui::ProviderContainer& container);

}  // namespace app
