#pragma once

// Which servers an automatic choice may use, read from the server sets at the moment of use.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/vpn/server_choice.h"
#include "app/core/vpn/server_selection.h"

namespace app {

struct ChoiceSets {
  // Servers for domestic traffic.
  ServerIdSet ru;
  ServerIdSet nonForeign;
  ServerIdSet proxy;
  // Usable on networks that reach only domestic sites.
  ServerIdSet whitelist;
  // Marked dead within the last 30 minutes.
  ServerIdSet dead;
  // The user's own servers; never chosen automatically.
  ServerIdSet own;
  // Server id to service group name.
  std::map<std::string, std::string, std::less<>> groups;

  std::string groupOf(std::string_view id) const;
};

bool isManagedServerId(std::string_view id);
// A WireGuard server the user added or imported; no automatic choice picks it.
bool isLegacyWireGuard(const Server& server);
// Lower is better among servers on one host.
int protocolRank(const Server& server);
std::string trimBlanks(std::string_view text);

bool inAutoScope(const ChoiceSets& sets, const Server& server, AutoScope scope,
                 const std::optional<std::string>& group);
// In scope, not legacy WireGuard, not a whitelist server.
bool usableInScope(const ChoiceSets& sets, const Server& server, AutoScope scope,
                   const std::optional<std::string>& group);

std::optional<std::string> firstInScope(const ChoiceSets& sets, const std::vector<Server>& servers,
                                        AutoScope scope, const ServerIdSet& avoid,
                                        const std::optional<std::string>& group);
int countInScope(const ChoiceSets& sets, const std::vector<Server>& servers, AutoScope scope,
                 const ServerIdSet& avoid, const std::optional<std::string>& group);
std::vector<std::string> autoPoolIds(const ChoiceSets& sets, const std::vector<Server>& candidates,
                                     const std::optional<std::string>& group,
                                     const std::string& pickedId, AutoScope scope);
std::vector<std::string> altProbeIds(const ChoiceSets& sets, const std::vector<Server>& candidates,
                                     const std::string& pickedId,
                                     const std::optional<std::string>& group, AutoScope scope);

}  // namespace app
