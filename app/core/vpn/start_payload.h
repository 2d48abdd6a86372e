#pragma once

// What a connect sends with "startVpn" besides the split lists: the engine configuration with
// the home LAN worked in, and the values the daemon takes alongside it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/singbox_config.h"

namespace app {

// The user's own servers as the self-hosted server side configures them.
struct OwnServerRoutes {
  // The own server that carries the home LAN.
  std::optional<std::string> homeRouteServerId;
  // Own server id to its home LAN subnet.
  std::map<std::string, std::string> homeLanSubnets;
  std::vector<std::string> myServerIds;
};

struct StartPayload {
  // Empty when no home LAN is routed.
  std::string homeLanSubnet;
  std::string config;
  std::vector<std::string> dnsServers;
  std::string engine;
  std::string homeLanProbe;
};

// `input` carries the connection's own values; this fills in the home LAN, the direct flag and
// the MTU, then builds the document.
StartPayload buildStartPayload(SingBoxConfigInput input, bool directSelection,
                               const OwnServerRoutes& own);

}  // namespace app
