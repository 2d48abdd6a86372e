#pragma once

// The "splitMode" and "splitPackages" of a start: the split-tunnel settings merged with the
// applications that per-application rules send around the tunnel.

#include <string>
#include <vector>

#include "app/core/models/split_tunnel_config.h"
#include "app/features/routing/app_route_rule.h"

namespace app {

struct SplitResult {
  // "none", "include" or "exclude".
  std::string mode;
  std::vector<std::string> packages;

  friend bool operator==(const SplitResult&, const SplitResult&) = default;
};

SplitResult mergeRoutingIntoSplit(const SplitTunnelConfig& split,
                                  const std::vector<AppRouteRule>& rules, bool homeLanActive);

}  // namespace app
