#pragma once

// Turns an automatic or group selection into one server: service availability, dead marks,
// proxy and group-failure rules, one server per host, then a latency-weighted draw.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service_records.h"
#include "app/core/routing/auto_eligibility.h"
#include "app/core/routing/server_pickers.h"
#include "app/core/vpn/server_choice.h"
#include "ui/loop/task.h"

namespace app {

// What a resolution reads, each at the moment it needs it.
class ChoiceEnvironment {
 public:
  virtual ~ChoiceEnvironment() = default;

  virtual ChoiceSets sets() = 0;
  virtual std::vector<Server> currentServers() = 0;
  // The service's server list; throws on any failure.
  virtual ui::Task<std::vector<AppServer>> serviceServers() = 0;
  // The program's name for the network in use; none on the desktop.
  virtual ui::Task<std::optional<std::string>> networkKey() = 0;
  virtual std::optional<std::string> rememberedServer(const std::string& networkKey) = 0;
  virtual std::optional<std::string> lastAutoResolvedId() = 0;
  virtual ui::Task<bool> reprovisionNode(std::string serverId) = 0;
};

// Servers of a list that outlives the choice, without copies of their records.
using ServerRefs = std::vector<const Server*>;

// The counters that rotation and repair keep and the resolution reads.
struct AutoAttempts {
  int autoAttempt = 0;
  // Failed regular servers per trimmed group name.
  std::map<std::string, int, std::less<>> groupFailures;
};

// The weights of the servers the service offers for automatic use, by "managed-" id.
ServerWeights offeredWeights(const std::vector<AppServer>& offered);

class AutoChoice : public ServerChoice {
 public:
  AutoChoice(std::shared_ptr<ChoiceEnvironment> environment,
             std::shared_ptr<WeightedServerPicker> picker)
      : environment_(std::move(environment)), picker_(std::move(picker)) {}

  ui::Task<std::optional<std::string>> resolveAuto(std::vector<Server> servers, AutoScope scope,
                                                   ServerIdSet exclude,
                                                   std::optional<std::string> group) override;
  std::optional<std::string> firstInScope(const std::vector<Server>& servers, AutoScope scope,
                                          const ServerIdSet& avoid,
                                          const std::optional<std::string>& group) override;
  std::vector<std::string> autoPoolIds(const std::vector<Server>& candidates,
                                       const std::optional<std::string>& group,
                                       const std::string& pickedId, AutoScope scope) override;
  std::vector<std::string> altProbeIds(const std::vector<Server>& candidates,
                                       const std::string& pickedId,
                                       const std::optional<std::string>& group,
                                       AutoScope scope) override;
  ui::Task<bool> reprovisionNode(std::string serverId) override;

  // Servers of the current list still eligible for this selection.
  int availableServerCount(const std::optional<std::string>& selection, const ServerIdSet& avoid);

  AutoAttempts& attempts() { return attempts_; }

 private:
  ServerRefs workingSet(const std::vector<Server>& servers, ServerRefs usable,
                        const ChoiceSets& sets, AutoScope scope,
                        const std::optional<std::string>& group);
  std::optional<std::string> sameHostAsFailedPick(const ServerRefs& working,
                                                  const ServerIdSet& exclude);

  std::shared_ptr<ChoiceEnvironment> environment_;
  std::shared_ptr<WeightedServerPicker> picker_;
  AutoAttempts attempts_;
};

}  // namespace app
