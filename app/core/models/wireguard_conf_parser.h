#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/models/server.h"
#include "app/core/models/server_config_error.h"

namespace app {

// A WireGuard configuration file as one server. Several [Peer] sections feed one peer: each
// key keeps the last value written for it. Named overrideName, else the endpoint's host.
WireGuardServer parseWireGuardConf(std::string_view text,
                                   const std::optional<std::string>& overrideName = std::nullopt);

}  // namespace app
