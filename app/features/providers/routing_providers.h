#pragma once

// The routing and server settings as observable holders. Each holder reads its first state from
// the store; a change is written to the store first, then published as a whole new state.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/ad_block_mode.h"
#include "app/core/models/server.h"
#include "app/core/models/split_tunnel_config.h"
#include "app/core/storage/routing_repository.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/routing/app_route_rule.h"
#include "ui/loop/serial_queue.h"
#include "ui/loop/task.h"
#include "ui/state/notifier.h"

namespace app {

// A setting stored and published as the value given.
template <class T, auto Get, auto Set>
class StoredValueNotifier : public ui::Notifier<T> {
 public:
  T build(ui::Ref& ref) override { return (*ref.watch(routingRepositoryProvider).*Get)(); }
  ui::Task<void> set(T value) {
    auto repo = this->ref().read(routingRepositoryProvider);
    co_await ((*repo).*Set)(value);
    this->setState(std::move(value));
  }
};

// An ordered set of server ids; a change is published as a copy of the state after the write.
template <auto Get, auto Add, auto Remove>
class ServerIdSetNotifier : public ui::Notifier<std::vector<std::string>> {
 public:
  std::vector<std::string> build(ui::Ref& ref) override {
    return (*ref.watch(routingRepositoryProvider).*Get)();
  }
  ui::Task<void> add(std::string id) {
    auto repo = ref().read(routingRepositoryProvider);
    co_await ((*repo).*Add)(id);
    std::vector<std::string> next = state();
    if (std::find(next.begin(), next.end(), id) == next.end()) next.push_back(std::move(id));
    setState(std::move(next));
  }
  ui::Task<void> remove(std::string id) {
    auto repo = ref().read(routingRepositoryProvider);
    co_await ((*repo).*Remove)(id);
    std::vector<std::string> next = state();
    std::erase(next, id);
    setState(std::move(next));
  }
};

class ServersNotifier : public ui::Notifier<std::vector<Server>> {
 public:
  std::vector<Server> build(ui::Ref& ref) override;
  ui::Task<void> add(Server server);
  // Replaces the server of the same id.
  ui::Task<void> update(Server server);
  ui::Task<void> remove(std::string id);
};

// The selection: a server id or a selection token.
using DefaultServerNotifier =
    StoredValueNotifier<std::optional<std::string>, &RoutingRepository::getDefaultServerId,
                        &RoutingRepository::setDefaultServerId>;

class ServerGroupsNotifier : public ui::Notifier<ServerGroups> {
 public:
  ServerGroups build(ui::Ref& ref) override;
  ui::Task<void> set(std::string serverId, std::string group);
};

// Servers marked dead within the last 30 minutes.
class ServerLivenessNotifier : public ui::Notifier<std::vector<std::string>> {
 public:
  std::vector<std::string> build(ui::Ref& ref) override;
  ui::Task<void> mark(std::string serverId, bool dead);
};

using ManagedServerIdsNotifier = ServerIdSetNotifier<&RoutingRepository::getManagedServerIds,
                                                     &RoutingRepository::addManagedServerId,
                                                     &RoutingRepository::removeManagedServerId>;
using ProxyServerIdsNotifier =
    ServerIdSetNotifier<&RoutingRepository::getProxyServerIds, &RoutingRepository::addProxyServerId,
                        &RoutingRepository::removeProxyServerId>;
using RuServerIdsNotifier =
    ServerIdSetNotifier<&RoutingRepository::getRuServerIds, &RoutingRepository::addRuServerId,
                        &RoutingRepository::removeRuServerId>;
using NonForeignServerIdsNotifier =
    ServerIdSetNotifier<&RoutingRepository::getNonForeignServerIds,
                        &RoutingRepository::addNonForeignServerId,
                        &RoutingRepository::removeNonForeignServerId>;
using WhitelistServerIdsNotifier = ServerIdSetNotifier<&RoutingRepository::getWhitelistServerIds,
                                                       &RoutingRepository::addWhitelistServerId,
                                                       &RoutingRepository::removeWhitelistServerId>;

class RoutingRulesNotifier : public ui::Notifier<std::vector<AppRouteRule>> {
 public:
  std::vector<AppRouteRule> build(ui::Ref& ref) override;
  // Replaces every rule of the rule's application.
  ui::Task<void> upsert(AppRouteRule rule);
  ui::Task<void> remove(std::string packageName);
};

// Every change restarts a running tunnel, so that the new lists apply at once. Changes are
// written one after another, each to the settings the one before it left, so that a quick
// second change never drops the first.
class SplitTunnelNotifier : public ui::Notifier<SplitTunnelConfig> {
 public:
  SplitTunnelConfig build(ui::Ref& ref) override;
  ui::Task<void> setEnabled(bool enabled);
  ui::Task<void> setMode(SplitTunnelMode mode);
  ui::Task<void> setPackages(std::vector<std::string> packages);
  // Every copy of the id.
  ui::Task<void> removePackage(std::string id);
  // The packages only.
  ui::Task<void> clear();

 private:
  ui::Task<void> change(std::function<void(SplitTunnelConfig&)> edit);

  ui::SerialQueue writes_;
};

// The service's list, or the built-in one when it stored none.
class ForceTunnelNotifier : public ui::Notifier<std::vector<std::string>> {
 public:
  std::vector<std::string> build(ui::Ref& ref) override;
  ui::Task<void> setServerList(std::vector<std::string> entries);
};

// The service's domestic domains with the user's additions, without the user's removals.
class RuDomainsNotifier : public ui::Notifier<std::vector<std::string>> {
 public:
  std::vector<std::string> build(ui::Ref& ref) override;
  ui::Task<void> addDomain(std::string domain);
  ui::Task<void> removeDomain(std::string domain);
  ui::Task<void> setServerList(std::vector<std::string> domains);
};

using RuWideDomainsNotifier = StoredValueNotifier<bool, &RoutingRepository::getRuWideDomains,
                                                  &RoutingRepository::setRuWideDomains>;

// Where domestic traffic goes: "__direct__", an automatic token or a server id. A change also
// rewrites the rules of the domestic applications for the new target.
class RuRouteTargetNotifier : public ui::Notifier<std::string> {
 public:
  std::string build(ui::Ref& ref) override;
  ui::Task<void> set(std::string target);
};

using AdBlockModeNotifier = StoredValueNotifier<AdBlockMode, &RoutingRepository::getAdBlockMode,
                                                &RoutingRepository::setAdBlockMode>;
// Stored and shown only; nothing in the tunnel reads it.
using KillSwitchNotifier =
    StoredValueNotifier<bool, &RoutingRepository::getKillSwitch, &RoutingRepository::setKillSwitch>;

inline const auto serversProvider = ui::NotifierProvider<ServersNotifier>();
inline const auto defaultServerIdProvider = ui::NotifierProvider<DefaultServerNotifier>();
inline const auto serverGroupsProvider = ui::NotifierProvider<ServerGroupsNotifier>();
inline const auto serverLivenessProvider = ui::NotifierProvider<ServerLivenessNotifier>();
inline const auto managedServerIdsProvider = ui::NotifierProvider<ManagedServerIdsNotifier>();
inline const auto proxyServerIdsProvider = ui::NotifierProvider<ProxyServerIdsNotifier>();
inline const auto ruServerIdsProvider = ui::NotifierProvider<RuServerIdsNotifier>();
inline const auto nonForeignServerIdsProvider = ui::NotifierProvider<NonForeignServerIdsNotifier>();
inline const auto whitelistServerIdsProvider = ui::NotifierProvider<WhitelistServerIdsNotifier>();
inline const auto routingRulesProvider = ui::NotifierProvider<RoutingRulesNotifier>();
inline const auto splitTunnelProvider = ui::NotifierProvider<SplitTunnelNotifier>();
inline const auto forceTunnelProvider = ui::NotifierProvider<ForceTunnelNotifier>();
inline const auto ruDomainsProvider = ui::NotifierProvider<RuDomainsNotifier>();
inline const auto ruWideDomainsProvider = ui::NotifierProvider<RuWideDomainsNotifier>();
inline const auto ruRouteTargetProvider = ui::NotifierProvider<RuRouteTargetNotifier>();
inline const auto adBlockModeProvider = ui::NotifierProvider<AdBlockModeNotifier>();
inline const auto killSwitchProvider = ui::NotifierProvider<KillSwitchNotifier>();

// Rewrites the rules of the domestic applications for the stored route target and the listed
// servers, then has the rule holder read them again. `uidByApp` gives the uids it knows.
ui::Task<void> reconcileRuAppRules(ui::Ref& ref,
                                   std::map<std::string, std::int64_t, std::less<>> uidByApp = {});

}  // namespace app
