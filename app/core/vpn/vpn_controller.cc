/*
 * Starts, stops and restarts the tunnel on behalf of the current client id. connect() is the
 * centre: it checks the owner, asks for permission, claims ownership, turns the selection into one
 * server, builds the configuration and split lists and passes them to the platform channel. The
 * restart calls and the boot switch go through it too. Settings come from the providers behind
 * ref_; the controller itself keeps the last automatic pick, the probe ids and the stop flags.
 */
#include "app/core/vpn/vpn_controller.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/core/vpn/split_merge.h"
#include "app/core/vpn/start_payload.h"
#include "app/core/vpn/vpn_errors.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/state/ref.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// An automatic choice that takes longer gives way to the first eligible server.
constexpr auto kResolveLimit = 6s;
constexpr auto kReprovisionLimit = 8s;
// Holds the home LAN subnet of the latest start, empty when none was routed.
constexpr const char* kActiveLanKey = "skelvan.selfserver.active_lan.v1";

// A tunnel still connecting counts as up, for the ownership check as well as for a restart.
bool isUp(VpnState state) { return state == VpnState::connected || state == VpnState::connecting; }

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// What a selection came to. All empty means direct or no selection, a pick without a scope is a
// fixed server, and a scope without a pick is an automatic choice that found nothing, which
// connect() refuses.
struct VpnController::Resolution {
  std::optional<std::string> picked;
  // Set when the selection asked for an automatic choice.
  std::optional<AutoScope> scope;
  std::optional<std::string> group;
};

VpnController::VpnController(ui::Ref& ref) : ref_(ref) {}

// None while the status has no value; connect() and restartIfActive() then treat the tunnel as not
// up.
std::optional<VpnState> VpnController::currentState() {
  ui::AsyncValue<VpnState> status = ref_.read(vpnStatusProvider);
  if (const VpnState* state = status.valueOrNull()) return *state;
  return std::nullopt;
}

std::shared_ptr<ServerChoice> VpnController::choice() {
  std::shared_ptr<ServerChoice> choice = ref_.read(serverChoiceProvider);
  if (!choice) throw std::logic_error("automatic server choice is not available");
  return choice;
}

// The member changes at once and the stored value follows in a task nobody waits for, so
// activeOutboundId() asks the member first.
void VpnController::setLastAuto(std::optional<std::string> serverId) {
  lastAutoResolvedId_ = serverId;
  ui::spawn(ref_.read(routingRepositoryProvider)->setLastAutoResolvedId(std::move(serverId)));
}

// A fixed server answers for itself. For an automatic or group selection it is the last pick, from
// the stored value if this controller has not made one yet.
std::optional<std::string> VpnController::activeOutboundId() {
  std::optional<std::string> selection = ref_.read(defaultServerIdProvider);
  if (!selection || *selection == kDirectSelection) return std::nullopt;
  if (!isAutoOrGroupServerId(selection)) return selection;
  if (lastAutoResolvedId_) return lastAutoResolvedId_;
  return ref_.read(routingRepositoryProvider)->getLastAutoResolvedId();
}

// Fixed and direct selections return before the chooser is needed, so they work without one.
ui::Task<VpnController::Resolution> VpnController::resolveSelection(
    const std::optional<std::string>& selection, const std::vector<Server>& servers,
    const ConnectOptions& options) {
  Resolution resolution;
  if (selection == kDirectSelection) co_return resolution;
  // The restriction replaces the group or scope of an automatic selection but leaves a fixed
  // server alone. An empty group name restricts nothing.
  bool restricted = options.restrictGroup && !options.restrictGroup->empty();
  if (restricted && isAutoOrGroupServerId(selection)) {
    resolution.scope = AutoScope::foreign;
    resolution.group = options.restrictGroup;
  } else if (isGroupServerId(selection)) {
    resolution.scope = AutoScope::foreign;
    resolution.group = groupOfServerId(selection);
  } else if (isAutoServerId(selection)) {
    resolution.scope = autoScopeOf(*selection);
  } else {
    resolution.picked = selection;
    co_return resolution;
  }

  std::shared_ptr<ServerChoice> chooser = choice();
  try {
    resolution.picked = co_await ui::timeout(
        chooser->resolveAuto(servers, *resolution.scope, options.avoid, resolution.group),
        kResolveLimit);
  } catch (const ui::TimeoutException&) {
    // The choice runs on; only its result is dropped.
  }
  // Reached after a timeout and also when the choice ended without a server. This call may find
  // none either.
  if (!resolution.picked) {
    resolution.picked =
        chooser->firstInScope(servers, *resolution.scope, options.avoid, resolution.group);
  }
  // Recorded even when empty, which clears an earlier pick.
  setLastAuto(resolution.picked);
  co_return resolution;
}

// A slow, failing or absent chooser must not stop the connect, so standard exceptions end here.
ui::Task<void> VpnController::reprovision(const std::string& serverId) {
  try {
    std::shared_ptr<ServerChoice> chooser = choice();
    co_await ui::timeout(chooser->reprovisionNode(serverId), kReprovisionLimit);
  } catch (const std::exception&) {
    // The stored configuration serves as it is.
  }
}

// A plain id comes back unchanged; a token is resolved without exclusions. The result is not
// recorded as the last automatic pick, which belongs to the main selection.
ui::Task<std::optional<std::string>> VpnController::resolveDomesticTarget(
    const std::string& target, const std::vector<Server>& servers) {
  const std::optional<std::string> selection = target;
  if (!isAutoOrGroupServerId(selection)) co_return target;
  const bool group = isGroupServerId(selection);
  const AutoScope scope = group ? AutoScope::foreign : autoScopeOf(target);
  ServerIdSet noExclusions;
  std::shared_ptr<ServerChoice> chooser = choice();
  co_return co_await chooser->resolveAuto(servers, scope, std::move(noExclusions),
                                          groupOfServerId(selection));
}

// A foreign owner or a refused permission ends the call before anything is stored; a scope without
// servers is found only after ownership was claimed.
ui::Task<void> VpnController::connect(ConnectOptions options) {
  auto repo = ref_.read(routingRepositoryProvider);
  auto channel = ref_.read(vpnPlatformChannelProvider);
  const std::string clientId = repo->getOrCreateClientId();
  const std::optional<std::string> owner = repo->getVpnOwnerSlot();
  const std::optional<VpnState> state = currentState();

  // A tunnel that is down, has no owner or belongs to this client passes. If "a" owns it and "b"
  // is active, a background connect is logged and returns quietly, while one the user asked for
  // throws.
  if (state && isUp(*state) && owner && *owner != clientId) {
    std::string line = std::string("блок connect: tunnelUp=true(st=VpnState.") +
                       std::string(vpnStateName(*state)) + ") owner=" + *owner +
                       " active=" + clientId + " userInitiated=" + boolText(options.userInitiated);
    ui::spawn(channel->appLog("VpnGuard", std::move(line)));
    if (!options.userInitiated) co_return;
    throw VpnOwnedByOtherAccount(*owner);
  }
  if (!co_await channel->prepare()) throw VpnPermissionDenied();

  co_await repo->setVpnOwnerSlot(clientId);
  // Takes back what disconnect() set, in memory and in the store.
  tunnelUnwanted_ = false;
  stoppedThisRun_ = false;
  co_await repo->setManualStop(false);

  // These are read before the server choice suspends; the providers further down are read after it
  // and may show later changes.
  const AdBlockMode adBlockMode = ref_.read(adBlockModeProvider);
  const SplitTunnelConfig split = ref_.read(splitTunnelProvider);
  const std::vector<AppRouteRule> rules = ref_.read(routingRulesProvider);
  std::vector<Server> servers = ref_.read(serversProvider);
  const std::optional<std::string> selection = ref_.read(defaultServerIdProvider);

  const Resolution resolution = co_await resolveSelection(selection, servers, options);
  // From here on a scope implies a pick, which the uses of *picked below rely on.
  if (resolution.scope && !resolution.picked) throw VpnNoServersInScope();
  if (options.freshConfig && resolution.picked) co_await reprovision(*resolution.picked);

  const std::string ruTarget = ref_.read(ruRouteTargetProvider);
  const bool ruDirect = ruTarget == kDirectSelection;
  std::optional<std::string> ruTargetServerId;
  if (!ruDirect) ruTargetServerId = co_await resolveDomesticTarget(ruTarget, servers);

  // The list read earlier still holds the configuration from before the reissue.
  if (options.freshConfig) servers = ref_.read(serversProvider);
  const std::optional<std::string> homeRoute = ref_.read(homeRouteServerIdProvider);
  const std::vector<std::string> myServerIds = ref_.read(myServerIdsProvider);
  std::vector<Server> candidates =
      serversForMyServerMode(homeRoute, selection, myServerIds, std::move(servers));

  // Keeps the internet route ids that are still candidates, in their own order.
  std::vector<std::string> pool;
  for (const auto& id : ref_.read(internetRouteServerIdsProvider)) {
    bool listed = std::any_of(candidates.begin(), candidates.end(),
                              [&](const Server& server) { return server.id() == id; });
    if (listed) pool.push_back(id);
  }
  const auto& picked = resolution.picked;
  // With a and b listed and a picked, both form the pool. If only a is listed, or c was picked,
  // the list is dropped for the automatic pool, or for none with a fixed server.
  bool exitPool =
      pool.size() >= 2 && picked && std::find(pool.begin(), pool.end(), *picked) != pool.end();
  if (!exitPool) {
    pool = resolution.scope && picked
               ? choice()->autoPoolIds(candidates, resolution.group, *picked, *resolution.scope)
               : std::vector<std::string>{};
  }
  // Kept in the member as well as copied into the input; a fixed selection empties it.
  altProbeIds_ = resolution.scope ? choice()->altProbeIds(candidates, *picked, resolution.group,
                                                          *resolution.scope)
                                  : std::vector<std::string>{};

  SingBoxConfigInput input{.servers = std::move(candidates),
                           .selectedServerId = picked,
                           .adBlockMode = adBlockMode,
                           .ruDirect = ruDirect,
                           .ruTargetServerId = std::move(ruTargetServerId),
                           .ruDomains = ref_.read(ruDomainsProvider),
                           .ruWideDomains = ref_.read(ruWideDomainsProvider),
                           .forceTunnel = ref_.read(forceTunnelProvider),
                           .autoPoolIds = std::move(pool),
                           .altProbeIds = altProbeIds_};
  OwnServerRoutes own{.homeRouteServerId = homeRoute,
                      .homeLanSubnets = ref_.read(homeLanSubnetsProvider),
                      .myServerIds = myServerIds};
  // Only the direct token sets the flag; having no selection at all does not.
  StartPayload payload = buildStartPayload(std::move(input), selection == kDirectSelection, own);
  // Must follow the payload, which decides whether a home LAN is routed and its clients have to
  // stay in the tunnel.
  SplitResult splitResult = mergeRoutingIntoSplit(split, rules, !payload.homeLanSubnet.empty());

  // Written even when empty, so that no subnet of an earlier start remains.
  co_await repo->store().setString(kActiveLanKey, payload.homeLanSubnet);
  co_await channel->startVpn(std::move(payload.config), std::move(splitResult.mode),
                             std::move(splitResult.packages), std::move(payload.dnsServers),
                             std::move(payload.engine), clientId, std::move(payload.homeLanProbe));
}

// The wish to stop is noted and ownership given up before the channel is asked, so both hold even
// if stopVpn() throws.
ui::Task<void> VpnController::disconnect() {
  auto repo = ref_.read(routingRepositoryProvider);
  auto channel = ref_.read(vpnPlatformChannelProvider);
  tunnelUnwanted_ = true;
  stoppedThisRun_ = true;
  co_await repo->setManualStop(true);
  co_await repo->setVpnOwnerSlot(std::nullopt);
  co_await channel->stopVpn();
}

// Switching on also makes sure a tunnel runs for this client; if connect() throws, the boot
// setting is left as it was. Switching off leaves a running tunnel alone.
ui::Task<void> VpnController::setBootVpnEnabled(bool enabled) {
  auto channel = ref_.read(vpnPlatformChannelProvider);
  if (enabled) {
    auto repo = ref_.read(routingRepositoryProvider);
    // Asks the channel itself and not the status provider, which may have no value yet.
    const bool up = isUp(co_await channel->getStatus());
    const std::optional<std::string> owner = repo->getVpnOwnerSlot();
    const std::string clientId = repo->getOrCreateClientId();
    if (up && owner && *owner != clientId) throw VpnOwnedByOtherAccount(*owner);
    // A tunnel this client already owns is not restarted; one without an owner is started again,
    // which claims it.
    if (!up || !owner) co_await connect();
  }
  co_await channel->setBootVpn(enabled);
  ref_.invalidate(bootVpnProvider);
}

ui::Task<void> VpnController::reapplyIfActive() {
  ConnectOptions defaults;
  co_await restartIfActive(std::move(defaults));
}

// Differs from a plain reapply in that the picked server's configuration is issued anew before the
// start.
ui::Task<void> VpnController::repairIfActive() {
  ConnectOptions fresh{.freshConfig = true};
  co_await restartIfActive(std::move(fresh));
}

// Stops through the channel and not through disconnect(), so the restart is not stored as a manual
// stop and the owner stays set for the check in connect().
ui::Task<void> VpnController::restartIfActive(ConnectOptions options) {
  std::optional<VpnState> state = currentState();
  if (!state || !isUp(*state)) co_return;
  try {
    co_await ref_.read(vpnPlatformChannelProvider)->stopVpn();
  } catch (const std::exception&) {
    // A tunnel that would not stop is replaced by the new start all the same.
  }
  co_await connect(std::move(options));
}

}  // namespace app
