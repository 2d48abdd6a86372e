#pragma once

// What the connect sequence asks of automatic server choice: turning an automatic or group
// selection into one server, the engine's latency pool and the alternative probe servers, and a
// fresh service configuration of the server picked.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/vpn/server_selection.h"
#include "ui/loop/task.h"

namespace app {

using ServerIdSet = std::set<std::string, std::less<>>;

class ServerChoice {
 public:
  virtual ~ServerChoice() = default;

  // May outlive the connect that asked for it: it owns its arguments.
  virtual ui::Task<std::optional<std::string>> resolveAuto(std::vector<Server> servers,
                                                           AutoScope scope, ServerIdSet exclude,
                                                           std::optional<std::string> group) = 0;
  // The first eligible server in list order, without measuring anything.
  virtual std::optional<std::string> firstInScope(const std::vector<Server>& servers,
                                                  AutoScope scope, const ServerIdSet& avoid,
                                                  const std::optional<std::string>& group) = 0;
  virtual std::vector<std::string> autoPoolIds(const std::vector<Server>& candidates,
                                               const std::optional<std::string>& group,
                                               const std::string& pickedId, AutoScope scope) = 0;
  // At most three.
  virtual std::vector<std::string> altProbeIds(const std::vector<Server>& candidates,
                                               const std::string& pickedId,
                                               const std::optional<std::string>& group,
                                               AutoScope scope) = 0;
  // True when the stored server was replaced by a configuration issued for this device.
  virtual ui::Task<bool> reprovisionNode(std::string serverId) = 0;
};

}  // namespace app
