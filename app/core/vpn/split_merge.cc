/*
 * Works out which applications use or bypass the tunnel. The rules are first reduced to a list of
 * bypassing applications, which is then taken out of an include list, added to an exclude list, or
 * used alone as an exclude list when the split is off. Lists keep the order of first appearance.
 */
#include "app/core/vpn/split_merge.h"

#include <algorithm>

namespace app {

namespace {

// The makers' sibling applications reach the home LAN only through the tunnel.
const std::vector<std::string> kHomeLanClients = {"ru.quessa.vandry", "ru.quessa.orvandel"};

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void addOnce(std::vector<std::string>& ids, const std::string& id) {
  if (!contains(ids, id)) ids.push_back(id);
}

}  // namespace

SplitResult mergeRoutingIntoSplit(const SplitTunnelConfig& split,
                                  const std::vector<AppRouteRule>& rules, bool homeLanActive) {
  const std::vector<std::string> noClients;
  const std::vector<std::string>& homeClients = homeLanActive ? kHomeLanClients : noClients;

  // A block rule bypasses the tunnel as a direct rule does.
  std::vector<std::string> ruleApps;
  for (const auto& rule : rules) {
    bool bypass = rule.target == RouteTarget::direct || rule.target == RouteTarget::block;
    // While the home LAN is active its clients ignore bypass rules, which would cut them off from
    // it.
    if (bypass && !contains(homeClients, rule.packageName)) addOnce(ruleApps, rule.packageName);
  }

  std::vector<std::string> packages;
  if (split.enabled && split.mode == SplitTunnelMode::include) {
    for (const auto& id : split.packages) {
      if (!contains(ruleApps, id)) addOnce(packages, id);
    }
    // With b included but sent direct, these two alone remain; without a home LAN the list is
    // empty and the result is "none".
    for (const auto& id : homeClients) addOnce(packages, id);
    if (!packages.empty()) return {"include", std::move(packages)};
  } else if (split.enabled) {
    for (const auto& id : split.packages) {
      if (!contains(homeClients, id)) addOnce(packages, id);
    }
    for (const auto& id : ruleApps) addOnce(packages, id);
    if (!packages.empty()) return {"exclude", std::move(packages)};
  } else if (!ruleApps.empty()) {
    return {"exclude", std::move(ruleApps)};
  }
  return {"none", {}};
}

}  // namespace app
