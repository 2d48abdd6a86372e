/*
 * Carries changes of servers, rules and domain lists from the notifiers into the repositories and
 * publishes the result. A method awaits the write before it sets the state, so a write that throws
 * leaves the published value as it was. The new state is the list returned by the write, the value
 * read back, or the value just written. Two changes reach further: split tunnel edits reapply the
 * running tunnel, and a new route target rewrites application rules. Those rules are changed in
 * the repository directly, so their notifier has to be invalidated.
 */
#include "app/features/providers/routing_providers.h"

#include <set>
#include <utility>

#include "app/features/providers/vpn_providers.h"

namespace app {

std::vector<Server> ServersNotifier::build(ui::Ref& ref) {
  return ref.watch(serverRepositoryProvider)->getAll();
}

ui::Task<void> ServersNotifier::add(Server server) {
  auto repo = ref().read(serverRepositoryProvider);
  // The repository returns the list after the change, so it is published without a second read.
  setState(co_await repo->add(std::move(server)));
}

ui::Task<void> ServersNotifier::update(Server server) {
  auto repo = ref().read(serverRepositoryProvider);
  setState(co_await repo->update(std::move(server)));
}

ui::Task<void> ServersNotifier::remove(std::string id) {
  auto repo = ref().read(serverRepositoryProvider);
  setState(co_await repo->remove(std::move(id)));
}

ServerGroups ServerGroupsNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getServerGroups();
}

ui::Task<void> ServerGroupsNotifier::set(std::string serverId, std::string group) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setServerGroup(std::move(serverId), std::move(group));
  // Reads the groups back instead of editing the old state, so the published value is what the
  // repository now holds.
  setState(repo->getServerGroups());
}

std::vector<std::string> ServerLivenessNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getDeadServerIds();
}

ui::Task<void> ServerLivenessNotifier::mark(std::string serverId, bool dead) {
  // An empty id is ignored: nothing is written and observers are not notified.
  if (serverId.empty()) co_return;
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setServerDead(std::move(serverId), dead);
  setState(repo->getDeadServerIds());
}

std::vector<AppRouteRule> RoutingRulesNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getRules();
}

ui::Task<void> RoutingRulesNotifier::upsert(AppRouteRule rule) {
  auto repo = ref().read(routingRepositoryProvider);
  setState(co_await repo->upsertRule(std::move(rule)));
}

ui::Task<void> RoutingRulesNotifier::remove(std::string packageName) {
  auto repo = ref().read(routingRepositoryProvider);
  setState(co_await repo->removeRule(std::move(packageName)));
}

SplitTunnelConfig SplitTunnelNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getSplitTunnel();
}

ui::Task<void> SplitTunnelNotifier::setEnabled(bool enabled) {
  return change([enabled](SplitTunnelConfig& next) { next.enabled = enabled; });
}

ui::Task<void> SplitTunnelNotifier::setMode(SplitTunnelMode mode) {
  return change([mode](SplitTunnelConfig& next) { next.mode = mode; });
}

ui::Task<void> SplitTunnelNotifier::setPackages(std::vector<std::string> packages) {
  // The list is copied into the settings, not moved, because captures are constant inside a lambda
  // that is not mutable.
  return change(
      [packages = std::move(packages)](SplitTunnelConfig& next) { next.packages = packages; });
}

ui::Task<void> SplitTunnelNotifier::removePackage(std::string id) {
  // Removing an id that is not in the list still writes the settings and reapplies the tunnel.
  return change([id = std::move(id)](SplitTunnelConfig& next) { std::erase(next.packages, id); });
}

ui::Task<void> SplitTunnelNotifier::clear() {
  return change([](SplitTunnelConfig& next) { next.packages.clear(); });
}

// The common path of the five setters above. The edit is passed as a function, not as finished
// settings, so that it can be applied when its turn in the queue comes.
ui::Task<void> SplitTunnelNotifier::change(std::function<void(SplitTunnelConfig&)> edit) {
  // This lambda is a coroutine, and its captures live in the function object, not in the coroutine
  // frame. The object handed to the queue has to exist until the write has finished.
  std::function<ui::Task<void>()> write = [this, edit = std::move(edit)]() -> ui::Task<void> {
    // Has to be read inside the queued step. If setEnabled(true) and setMode() read the state
    // before queuing, both would start from enabled = false, and the second write would switch the
    // tunnel setting off again.
    SplitTunnelConfig next = state();
    edit(next);
    auto repo = ref().read(routingRepositoryProvider);
    co_await repo->setSplitTunnel(next);
    setState(std::move(next));
  };
  auto written = writes_.run<void>(std::move(write));
  co_await std::move(written);
  // Comes after the awaited write, so the tunnel is reapplied with the new settings already stored
  // and published. If the write throws, the tunnel is left alone.
  auto controller = ref().read(vpnControllerProvider);
  co_await controller->reapplyIfActive();
}

std::vector<std::string> ForceTunnelNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getForceTunnel();
}

ui::Task<void> ForceTunnelNotifier::setServerList(std::vector<std::string> entries) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setForceTunnelServer(std::move(entries));
  // The repository's getter decides which list is in effect, so its result is published and not
  // the entries received.
  setState(repo->getForceTunnel());
}

std::vector<std::string> RuDomainsNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getEffectiveRuDomains();
}

ui::Task<void> RuDomainsNotifier::addDomain(std::string domain) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->addRuDomain(std::move(domain));
  // The published list is the effective one, computed from more than this addition, so it is read
  // again as a whole. The removal and the service's list below do the same.
  setState(repo->getEffectiveRuDomains());
}

ui::Task<void> RuDomainsNotifier::removeDomain(std::string domain) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->removeRuDomain(std::move(domain));
  setState(repo->getEffectiveRuDomains());
}

ui::Task<void> RuDomainsNotifier::setServerList(std::vector<std::string> domains) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->setRuDomainsServer(std::move(domains));
  setState(repo->getEffectiveRuDomains());
}

std::string RuRouteTargetNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getRuRouteTarget();
}

ui::Task<void> RuRouteTargetNotifier::set(std::string target) {
  auto repo = ref().read(routingRepositoryProvider);
  // Passes the target without moving it, as it is still needed for the new state.
  co_await repo->setRuRouteTarget(target);
  setState(std::move(target));
  // Must follow the write, because the reconciliation takes the target from the repository and
  // would otherwise rewrite the rules for the old one. No uids are passed here, so the map is
  // empty.
  co_await reconcileRuAppRules(ref());
}

ui::Task<void> reconcileRuAppRules(ui::Ref& ref,
                                   std::map<std::string, std::int64_t, std::less<>> uidByApp) {
  auto repo = ref.read(routingRepositoryProvider);
  std::set<std::string, std::less<>> serverIds;
  // Takes the ids from the published server list, so a server that has been stored but not yet
  // published is not counted.
  for (const auto& server : ref.read(serversProvider)) serverIds.insert(server.id());
  co_await repo->reconcileRuAppRules(repo->getRuRouteTarget(), std::move(serverIds),
                                     std::move(uidByApp));
  // The repository changed the rules without going through RoutingRulesNotifier. Without this its
  // observers would keep the rules from before.
  ref.invalidate(routingRulesProvider);
}

}  // namespace app
