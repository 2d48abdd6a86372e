#include "app/core/routing/auto_choice.h"

#include <algorithm>
#include <exception>

namespace app {

namespace {

bool offeredForAutomaticUse(const AppServer& server) {
  return server.kind == "config" || server.kind == "config_ru" || server.perDevice.value_or(false);
}

std::string managedId(const AppServer& server) { return "managed-" + std::to_string(server.id); }

template <class Keep>
std::vector<Server> keepIf(const std::vector<Server>& servers, Keep keep) {
  std::vector<Server> kept;
  std::copy_if(servers.begin(), servers.end(), std::back_inserter(kept), keep);
  return kept;
}

}  // namespace

ServerWeights offeredWeights(const std::vector<AppServer>& offered) {
  ServerWeights weights;
  for (const AppServer& server : offered) {
    if (offeredForAutomaticUse(server)) weights[managedId(server)] = server.weight;
  }
  return weights;
}

ui::Task<std::optional<std::string>> AutoChoice::resolveAuto(std::vector<Server> servers,
                                                             AutoScope scope, ServerIdSet exclude,
                                                             std::optional<std::string> group) {
  auto environment = environment_;
  ChoiceSets sets = environment->sets();
  auto inScope = [&](const Server& s) { return inAutoScope(sets, s, scope, group); };
  std::vector<Server> scoped = keepIf(servers, inScope);

  ServerWeights weights;
  try {
    weights = offeredWeights(co_await environment->serviceServers());
    scoped = keepIf(scoped, [&](const Server& s) {
      return !isManagedServerId(s.id()) || weights.contains(s.id());
    });
  } catch (const std::exception&) {
    // Without the service's list every server stays, each with weight 1.
  }

  // The sets may have changed while the service answered.
  sets = environment->sets();
  auto fresh = [&](const Server& s) {
    return !exclude.contains(s.id()) && !sets.dead.contains(s.id());
  };
  std::vector<Server> pool = keepIf(scoped, fresh);
  if (pool.empty()) pool = keepIf(servers, [&](const Server& s) { return inScope(s) && fresh(s); });
  if (pool.empty()) pool = keepIf(servers, inScope);
  if (pool.empty()) co_return std::nullopt;

  std::vector<Server> usable = keepIf(pool, [&](const Server& s) {
    return !isLegacyWireGuard(s) && !sets.whitelist.contains(s.id());
  });
  if (usable.empty()) co_return std::nullopt;

  if (std::optional<std::string> network = co_await environment->networkKey()) {
    if (auto remembered = environment->rememberedServer(*network)) {
      if (std::any_of(usable.begin(), usable.end(),
                      [&](const Server& s) { return s.id() == *remembered; }))
        co_return remembered;
    }
  }

  std::vector<Server> working = workingSet(servers, std::move(usable), sets, scope, group);
  if (auto sameHost = sameHostAsFailedPick(working, exclude)) co_return sameHost;

  // One server per host: the best protocol, measured once, with the host's highest weight.
  std::vector<Server> representatives;
  ServerWeights hostWeights;
  std::vector<std::int64_t> weightOfHost;
  for (const Server& server : working) {
    auto w = weights.find(server.id());
    std::int64_t weight = w == weights.end() ? 1 : w->second;
    auto host = std::find_if(representatives.begin(), representatives.end(),
                             [&](const Server& r) { return r.address() == server.address(); });
    if (host == representatives.end()) {
      representatives.push_back(server);
      weightOfHost.push_back(weight);
      continue;
    }
    auto index = static_cast<std::size_t>(host - representatives.begin());
    weightOfHost[index] = std::max(weightOfHost[index], weight);
    if (protocolRank(server) < protocolRank(*host)) *host = server;
  }
  for (std::size_t i = 0; i < representatives.size(); ++i)
    hostWeights[representatives[i].id()] = weightOfHost[i];

  auto picker = picker_;
  if (auto picked = co_await picker->pickPingWeighted(representatives, std::move(hostWeights)))
    co_return picked;
  co_return co_await picker->pickFastest(std::move(representatives));
}

std::vector<Server> AutoChoice::workingSet(const std::vector<Server>& servers,
                                           std::vector<Server> usable, const ChoiceSets& sets,
                                           AutoScope scope,
                                           const std::optional<std::string>& group) {
  std::vector<Server> proxies =
      keepIf(usable, [&](const Server& s) { return sets.proxy.contains(s.id()); });
  std::vector<Server> regular =
      keepIf(usable, [&](const Server& s) { return !sets.proxy.contains(s.id()); });
  const bool grouped = group && !group->empty();

  if (scope == AutoScope::foreign && !grouped) {
    std::vector<Server> healthy = keepIf(regular, [&](const Server& s) {
      auto failures = attempts_.groupFailures.find(trimBlanks(sets.groupOf(s.id())));
      return failures == attempts_.groupFailures.end() || failures->second < 2;
    });
    if (!healthy.empty()) return healthy;
    attempts_.groupFailures.clear();
    return proxies.empty() ? regular : proxies;
  }

  const auto deadRegular = std::count_if(servers.begin(), servers.end(), [&](const Server& s) {
    return inAutoScope(sets, s, scope, group) && !sets.proxy.contains(s.id()) &&
           sets.dead.contains(s.id());
  });
  if (!proxies.empty() && (attempts_.autoAttempt % 3 == 2 || deadRegular >= 2)) return proxies;
  return regular.empty() ? usable : regular;
}

std::optional<std::string> AutoChoice::sameHostAsFailedPick(const std::vector<Server>& working,
                                                            const ServerIdSet& exclude) {
  std::optional<std::string> last = environment_->lastAutoResolvedId();
  if (!last || !exclude.contains(*last)) return std::nullopt;
  std::vector<Server> current = environment_->currentServers();
  auto failed = std::find_if(current.begin(), current.end(),
                             [&](const Server& s) { return s.id() == *last; });
  if (failed == current.end()) return std::nullopt;
  std::vector<Server> sameHost =
      keepIf(working, [&](const Server& s) { return s.address() == failed->address(); });
  if (sameHost.empty()) return std::nullopt;
  std::stable_sort(sameHost.begin(), sameHost.end(), [](const Server& a, const Server& b) {
    return protocolRank(a) < protocolRank(b);
  });
  return sameHost.front().id();
}

std::optional<std::string> AutoChoice::firstInScope(const std::vector<Server>& servers,
                                                    AutoScope scope, const ServerIdSet& avoid,
                                                    const std::optional<std::string>& group) {
  return app::firstInScope(environment_->sets(), servers, scope, avoid, group);
}

std::vector<std::string> AutoChoice::autoPoolIds(const std::vector<Server>& candidates,
                                                 const std::optional<std::string>& group,
                                                 const std::string& pickedId, AutoScope scope) {
  return app::autoPoolIds(environment_->sets(), candidates, group, pickedId, scope);
}

std::vector<std::string> AutoChoice::altProbeIds(const std::vector<Server>& candidates,
                                                 const std::string& pickedId,
                                                 const std::optional<std::string>& group,
                                                 AutoScope scope) {
  return app::altProbeIds(environment_->sets(), candidates, pickedId, group, scope);
}

ui::Task<bool> AutoChoice::reprovisionNode(std::string serverId) {
  auto environment = environment_;
  co_return co_await environment->reprovisionNode(std::move(serverId));
}

int AutoChoice::availableServerCount(const std::optional<std::string>& selection,
                                     const ServerIdSet& avoid) {
  const AutoScope scope = isAutoServerId(selection) ? autoScopeOf(*selection) : AutoScope::foreign;
  return countInScope(environment_->sets(), environment_->currentServers(), scope, avoid,
                      groupOfServerId(selection));
}

}  // namespace app
