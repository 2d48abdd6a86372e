#pragma once

// Configurations the service issues to this device: its own profile on a per-device node, and a
// fresh WireGuard profile of the device.

#include <string>

#include "ui/loop/task.h"
#include "ui/state/ref.h"

namespace app {

inline constexpr const char* kDeviceServerName = "Amsterdam Server";

// True when the stored server was replaced by the configuration issued for this device. Never
// throws.
ui::Task<bool> reprovisionNode(ui::Ref& ref, std::string serverId);
// True when the service issued a fresh device configuration and it was stored. Never throws.
ui::Task<bool> fetchFreshConfig(ui::Ref& ref);
// Stores the configuration as the device's server, replacing the earlier ones; throws on a
// configuration that does not parse.
ui::Task<void> importDeviceConfig(ui::Ref& ref, std::string text);

}  // namespace app
