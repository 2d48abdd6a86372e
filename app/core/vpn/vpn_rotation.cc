/*
 * Moves a connection to another server, or repairs it, by combining the stored selection, the
 * automatic choice and the controller. Under an automatic or group selection, rotation and direct
 * switches go through reconnectAvoiding, which stops the tunnel and lets the controller choose
 * again with an avoid set; under a fixed one, rotation stores a new selection itself. Repair tries
 * the whitelist switch first, then a dead mark on a repeated failure, then fresh configurations.
 * The rotated-away set, the repair counter and the whitelist flag outlive a call, so what a call
 * does depends on the ones before it.
 */
#include "app/core/vpn/vpn_rotation.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/core/network/billing_api_service.h"
#include "app/core/routing/auto_choice.h"
#include "app/core/vpn/vpn_controller.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/service_configs.h"
#include "app/features/providers/state_choice_environment.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/loop/future.h"
#include "ui/state/ref.h"

namespace app {

namespace {

bool isHysteria2(const Server& server) { return server.as<Hysteria2Server>() != nullptr; }

// The pointer refers into `servers`, so it holds only while that vector is neither changed nor
// moved from. An absent id gives null just as an unknown one does.
const Server* findServer(const std::vector<Server>& servers, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto found =
      std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.id() == *id; });
  return found == servers.end() ? nullptr : &*found;
}

// A dead mark is written without waiting; its failure goes unnoticed.
ui::Task<void> markDead(std::shared_ptr<ServerLivenessNotifier> liveness, std::string serverId) {
  try {
    co_await liveness->mark(std::move(serverId), true);
  } catch (const std::exception&) {
  }
}

// The service's weights of its configuration servers, by "managed-" id; none on failure.
ui::Task<ServerWeights> configWeights(std::shared_ptr<BillingApiService> api) {
  ServerWeights weights;
  try {
    const std::vector<AppServer> offered = co_await api->getServers();
    for (const AppServer& server : offered) {
      if (server.kind == "config" || server.kind == "config_ru")
        weights["managed-" + std::to_string(server.id)] = server.weight;
    }
  } catch (const std::exception&) {
    // A failure part way drops the entries already stored, so the picker gets either the full set
    // of weights or none.
    weights.clear();
  }
  co_return weights;
}

}  // namespace

VpnController& VpnRotation::controller() { return *ref_.read(vpnControllerProvider); }

AutoChoice& VpnRotation::choice() { return *ref_.read(autoChoiceProvider); }

std::optional<std::string> VpnRotation::selection() { return ref_.read(defaultServerIdProvider); }

// A failed stop must not keep the caller from going on to connect, so the exception ends here.
ui::Task<void> VpnRotation::stopQuietly() {
  try {
    co_await ref_.read(vpnPlatformChannelProvider)->stopVpn();
  } catch (const std::exception&) {
  }
}

ui::Task<std::optional<std::string>> VpnRotation::rotateToNextForeignServer() {
  std::vector<Server> servers = ref_.read(serversProvider);
  const std::optional<std::string> current = controller().activeOutboundId();
  const std::optional<std::string> selected = selection();
  if (current) rotatedAway_.insert(*current);
  // With nobody left the round starts over, excluding just the current server so that the next
  // pick still differs from it.
  if (choice().availableServerCount(selected, rotatedAway_) == 0) {
    rotatedAway_.clear();
    if (current) rotatedAway_.insert(*current);
  }

  // Another protocol first, when one is left.
  ServerIdSet avoid = rotatedAway_;
  // `inUse` points into `servers`, which is moved from only later, in the call to resolveAuto.
  if (const Server* inUse = findServer(servers, current)) {
    ServerIdSet widened = rotatedAway_;
    for (const Server& server : servers) {
      if (server.kind().index() == inUse->kind().index()) widened.insert(server.id());
    }
    // Widening is dropped when it would leave no candidate. With v1 in use, v2 of the same
    // protocol and h3 of another, the widened set is {v1, v2} and h3 remains; without h3 the avoid
    // set stays {v1} and v2 can be taken.
    if (choice().availableServerCount(selected, widened) > 0) avoid = std::move(widened);
  }

  // An automatic selection stays as it is: the controller picks during the connect, so the result
  // is read from it afterwards.
  if (isAutoOrGroupServerId(selected)) {
    if (co_await reconnectAvoiding(current, groupOfServerId(selected), std::move(avoid)))
      co_return controller().activeOutboundId();
    co_return std::nullopt;
  }

  auto chooser = ref_.read(autoChoiceProvider);
  std::optional<std::string> noGroup;
  std::optional<std::string> picked = co_await chooser->resolveAuto(
      std::move(servers), AutoScope::foreign, std::move(avoid), std::move(noGroup));
  if (!picked || picked == current) co_return std::nullopt;
  // The selection is stored before the controller is asked to act on it. The notification also
  // empties the rotated-away set, so the server just left is a candidate again on the next
  // rotation.
  co_await ref_.read(defaultServerIdProvider.notifier())->set(picked);
  notifyManualServerPick();
  co_await controller().repairIfActive();
  co_return picked;
}

ui::Task<bool> VpnRotation::reconnectAvoiding(std::optional<std::string> failed,
                                              std::optional<std::string> group,
                                              ServerIdSet alsoAvoid) {
  if (!isAutoOrGroupServerId(selection())) co_return false;
  AutoAttempts& attempts = choice().attempts();
  attempts.autoAttempt += 1;
  // A failure counts against the server's group only when the caller did not restrict the choice
  // to a group, and not for proxies. Names are trimmed, so " Europe " and "Europe" share one
  // counter, and servers with a blank group are not counted.
  if (!group && failed) {
    ChoiceSets sets = StateChoiceEnvironment(ref_).sets();
    if (!sets.proxy.contains(*failed)) {
      std::string name = trimBlanks(sets.groupOf(*failed));
      if (!name.empty()) attempts.groupFailures[name] += 1;
    }
  }
  co_await stopQuietly();
  if (failed) alsoAvoid.insert(*failed);
  ConnectOptions options{
      .avoid = std::move(alsoAvoid), .restrictGroup = std::move(group), .userInitiated = false};
  co_await controller().connect(std::move(options));
  co_return true;
}

// Clearing the flag also makes maybeReturnFromWhitelist do nothing, so it cannot replace the new
// pick with the automatic selection.
void VpnRotation::notifyManualServerPick() {
  whitelistMode_ = false;
  rotatedAway_.clear();
}

ui::Task<bool> VpnRotation::switchToServer(std::string serverId) {
  const std::optional<std::string> selected = selection();
  const std::vector<Server> servers = ref_.read(serversProvider);
  // Refuses a server already in use, an unknown id and a fixed selection, before anything is
  // stored or stopped.
  if (controller().activeOutboundId() == serverId || !findServer(servers, serverId) ||
      !isAutoOrGroupServerId(selected))
    co_return false;
  auto channel = ref_.read(vpnPlatformChannelProvider);
  // Without a network key nothing is remembered for the network, but the switch still goes ahead.
  if (std::optional<std::string> network = co_await channel->getNetworkKey()) {
    auto repo = ref_.read(routingRepositoryProvider);
    co_await repo->setNetworkTransport(*network, serverId);
  }
  controller().setLastAuto(serverId);
  // reconnectAvoiding adds one, so the connect that follows runs with the counter at 1.
  choice().attempts().autoAttempt = 0;
  co_return co_await reconnectAvoiding(std::nullopt, groupOfServerId(selected));
}

void VpnRotation::resetAutoAttempt() { choice().attempts() = {}; }

ui::Task<bool> VpnRotation::repairConnection() {
  if (co_await maybeSwitchToWhitelist()) co_return true;
  const std::optional<std::string> current = controller().activeOutboundId();
  const bool automatic = isAutoOrGroupServerId(selection());
  // Counts repeats for one server: the first repair of a server sets 1, the next for the same
  // server gives 2. With no active server the count restarts at 1 each time, so it never reaches
  // the dead mark.
  if (!current || current != repairTargetId_) {
    repairTargetId_ = current;
    repairCount_ = 1;
  } else {
    repairCount_ += 1;
  }

  if (automatic && current && repairCount_ > 1) {
    repairTargetId_.reset();
    repairCount_ = 0;
    // The mark runs detached, and the reconnect does not depend on it having been written:
    // `current` is passed as the failed server and so is avoided anyway.
    ui::spawn(markDead(ref_.read(serverLivenessProvider.notifier()), *current));
    std::string group = trimBlanks(StateChoiceEnvironment(ref_).sets().groupOf(*current));
    std::optional<std::string> restrict;
    if (!group.empty()) restrict = std::move(group);
    co_return co_await reconnectAvoiding(current, std::move(restrict));
  }

  const ui::AsyncValue<VpnState> status = ref_.read(vpnStatusProvider);
  const VpnState* state = status.valueOrNull();
  // Read before the stop, because it decides below whether to connect again even when no
  // configuration was renewed.
  const bool wasUp = state && (*state == VpnState::connected || *state == VpnState::connecting);
  if (wasUp) co_await stopQuietly();

  bool renewed = false;
  // The active server alone is renewed first; the full fetch is the fallback. The result reports
  // the renewal, so a plain restart of a tunnel that was up still returns false.
  if (current) renewed = co_await reprovisionNode(*current);
  if (!renewed) renewed = co_await fetchFreshConfig(ref_);
  if (renewed || wasUp) co_await controller().connect();
  co_return renewed;
}

ui::Task<bool> VpnRotation::maybeSwitchToWhitelist() {
  if (!isAutoOrGroupServerId(selection())) co_return false;
  const std::vector<Server> servers = ref_.read(serversProvider);
  const ChoiceSets sets = StateChoiceEnvironment(ref_).sets();
  const std::optional<std::string> current = controller().activeOutboundId();
  // The checks that need no network come first; isWhitelistMode opens connections and can take
  // seconds.
  if (const Server* inUse = findServer(servers, current); inUse && isHysteria2(*inUse))
    co_return false;
  if (current && sets.whitelist.contains(*current)) co_return false;
  if (!co_await isWhitelistMode()) co_return false;

  std::vector<Server> candidates;
  for (const Server& server : servers) {
    if (sets.whitelist.contains(server.id()) &&
        inAutoScope(sets, server, AutoScope::foreign, std::nullopt))
      candidates.push_back(server);
  }
  // One Hysteria2 candidate is enough to drop the others, while a list without any is kept whole.
  if (std::any_of(candidates.begin(), candidates.end(), isHysteria2))
    std::erase_if(candidates, [](const Server& s) { return !isHysteria2(s); });
  if (candidates.empty()) co_return false;

  ServerWeights weights = co_await configWeights(ref_.read(billingApiServiceProvider));
  auto picker = ref_.read(serverPickerProvider);
  // Copied before the candidates are moved into the picker, as the fallback when it returns none.
  const std::string firstId = candidates.front().id();
  std::optional<std::string> picked =
      co_await picker->pickPingWeighted(std::move(candidates), std::move(weights));
  if (!picked) picked = firstId;

  co_await ref_.read(defaultServerIdProvider.notifier())->set(picked);
  // Set before the connect, so the way back stays open even if the connect throws.
  whitelistMode_ = true;
  co_await controller().connect();
  co_return true;
}

ui::Task<bool> VpnRotation::maybeReturnFromWhitelist() {
  if (!whitelistMode_) co_return false;
  const bool foreign = co_await foreignReachable();
  if (!foreign) co_return false;
  whitelistMode_ = false;
  // The selection becomes the automatic foreign one whatever it was before the switch, a group
  // included.
  std::optional<std::string> autoForeign = std::string(kAutoForeignSelection);
  co_await ref_.read(defaultServerIdProvider.notifier())->set(std::move(autoForeign));
  co_await controller().connect();
  co_return true;
}

ui::Task<bool> VpnRotation::reprovisionNode(std::string serverId) {
  co_return co_await app::reprovisionNode(ref_, std::move(serverId));
}

ui::Task<void> VpnRotation::refreshConfigAfterLogin() {
  // Named first: g++ 12 mishandles an awaited condition followed by a second await.
  const bool fresh = co_await fetchFreshConfig(ref_);
  if (fresh) co_await controller().reapplyIfActive();
}

// One foreign answer settles it as false. Otherwise a domestic answer, or failing that a known
// network key, gives true. The tries run one after another, so with the default limit of 4 seconds
// three silent hosts can take about 12.
ui::Task<bool> VpnRotation::isWhitelistMode() {
  const bool foreign = co_await foreignReachable();
  if (foreign) co_return false;
  const bool domestic = co_await reach(targets_.domestic);
  if (domestic) co_return true;
  auto channel = ref_.read(vpnPlatformChannelProvider);
  const std::optional<std::string> network = co_await channel->getNetworkKey();
  co_return network.has_value();
}

ui::Task<bool> VpnRotation::foreignReachable() {
  bool reached = co_await reach(targets_.foreignFirst);
  if (!reached) reached = co_await reach(targets_.foreignSecond);
  co_return reached;
}

ui::Task<bool> VpnRotation::reach(std::string host) {
  auto network = ref_.read(tcpNetworkProvider);
  const ui::Duration limit = targets_.limit;
  // A refusal, a timeout or a failed lookup reported as an exception all count as unreachable.
  try {
    auto connection = co_await network->connect(std::move(host), targets_.port, limit);
    connection->close();
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace app
