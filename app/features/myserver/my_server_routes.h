#pragma once

// How the user's own (self-hosted) servers take part in a connection: the stored own-server
// ids, home route, internet exits and the LAN subnets and probes per server. Each read while
// nothing watches them reads the store again; the operations that change them refresh them.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "ui/state/provider.h"

namespace app {

// Own server id to the subnet of its home LAN.
extern const ui::Provider<std::map<std::string, std::string>> homeLanSubnetsProvider;
// Own server id to an address in its home LAN that answers only there.
extern const ui::Provider<std::map<std::string, std::string>> homeLanProbesProvider;
// The own server chosen to carry the home LAN.
extern const ui::Provider<std::optional<std::string>> homeRouteServerIdProvider;
// Own servers chosen as internet exits, in the user's order.
extern const ui::Provider<std::vector<std::string>> internetRouteServerIdsProvider;
extern const ui::Provider<std::vector<std::string>> myServerIdsProvider;

// The candidates of a connection: the own servers are left out of an automatic foreign choice
// unless a home route is set.
std::vector<Server> serversForMyServerMode(const std::optional<std::string>& homeRouteServerId,
                                           const std::optional<std::string>& selection,
                                           const std::vector<std::string>& myServerIds,
                                           std::vector<Server> servers);

// What the own-server picker preselects. Throws std::invalid_argument for no own servers.
std::string myServerPickerDefaultTarget(const std::optional<std::string>& homeRouteServerId,
                                        const std::optional<std::string>& selection,
                                        const std::vector<std::string>& myServerIds);

}  // namespace app
