/*
 * Picks a server for automatic selection. The candidates are narrowed by scope, by the service's
 * current offer, and by exclusions and known dead servers, with wider fallbacks when nothing is
 * left. A server remembered for the current network wins outright, then one on the host of the
 * pick that just failed; otherwise one server per host goes to the picker for measuring. Attempt
 * and group failure counts, kept between calls, steer the choice between regular and proxy
 * servers. The remaining methods apply shared scope rules to the environment's current sets.
 */
#include "app/core/routing/auto_choice.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>

namespace app {

namespace {

// A missing per-device flag counts as false, so such a server needs one of the two config kinds.
bool offeredForAutomaticUse(const AppServer& server) {
  return server.kind == "config" || server.kind == "config_ru" || server.perDevice.value_or(false);
}

// Must have the same form as Server::id(), since weights are looked up by that id: 7 becomes
// "managed-7".
std::string managedId(const AppServer& server) { return "managed-" + std::to_string(server.id); }

template <class Keep>
ServerRefs keepIf(const std::vector<Server>& servers, Keep keep) {
  ServerRefs kept;
  for (const Server& server : servers) {
    if (keep(server)) kept.push_back(&server);
  }
  return kept;
}

// Filters in place and hands the same list on, so successive steps need no new allocation.
template <class Keep>
ServerRefs keepIf(ServerRefs&& servers, Keep keep) {
  std::erase_if(servers, [&](const Server* s) { return !keep(*s); });
  return std::move(servers);
}

}  // namespace

ServerWeights offeredWeights(const std::vector<AppServer>& offered) {
  ServerWeights weights;
  for (const AppServer& server : offered) {
    if (offeredForAutomaticUse(server)) weights[managedId(server)] = server.weight;
  }
  return weights;
}

// `servers` is taken by value and lives in the coroutine's frame, so the pointers in each
// ServerRefs stay valid across the awaits. The vector must not be resized or reordered while they
// are in use.
ui::Task<std::optional<std::string>> AutoChoice::resolveAuto(std::vector<Server> servers,
                                                             AutoScope scope, ServerIdSet exclude,
                                                             std::optional<std::string> group) {
  auto environment = environment_;
  ChoiceSets sets = environment->sets();
  // Captures `sets` by reference, so after the refresh below the same lambda judges by the new
  // sets.
  auto inScope = [&](const Server& s) { return inAutoScope(sets, s, scope, group); };
  // The steps below narrow a list of references into `servers`: copying thousands of servers
  // at every step would cost more than the choice itself.
  ServerRefs scoped = keepIf(servers, inScope);

  ServerWeights weights;
  try {
    weights = offeredWeights(co_await environment->serviceServers());
    // Only managed servers can be dropped for missing from the offer; the user's other servers
    // pass.
    scoped = keepIf(std::move(scoped), [&](const Server& s) {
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
  ServerRefs pool = keepIf(std::move(scoped), fresh);
  // The fallbacks give up one rule at a time: first the service's offer, then exclusions and dead
  // marks. Scope is never given up, so an empty pool after both means the scope holds no server.
  if (pool.empty()) pool = keepIf(servers, [&](const Server& s) { return inScope(s) && fresh(s); });
  if (pool.empty()) pool = keepIf(servers, inScope);
  if (pool.empty()) co_return std::nullopt;

  // Applied after the fallbacks and without one of its own: if only legacy WireGuard or whitelist
  // servers remain, there is no automatic pick.
  ServerRefs usable = keepIf(std::move(pool), [&](const Server& s) {
    return !isLegacyWireGuard(s) && !sets.whitelist.contains(s.id());
  });
  if (usable.empty()) co_return std::nullopt;

  if (std::optional<std::string> network = co_await environment->networkKey()) {
    if (auto remembered = environment->rememberedServer(*network)) {
      // The remembered server counts only if it survived the filters above; otherwise the choice
      // goes on as if none were remembered.
      if (std::any_of(usable.begin(), usable.end(),
                      [&](const Server* s) { return s->id() == *remembered; }))
        co_return remembered;
    }
  }

  ServerRefs working = workingSet(servers, std::move(usable), sets, scope, group);
  // Tried before any measuring, so a failed protocol is first followed by another on the same
  // host.
  if (auto sameHost = sameHostAsFailedPick(working, exclude)) co_return sameHost;

  // One server per host: the best protocol, measured once, with the host's highest weight.
  std::vector<std::size_t> chosenOfHost;
  std::vector<std::int64_t> weightOfHost;
  std::unordered_map<std::string_view, std::size_t> hostIndex;
  hostIndex.reserve(working.size());
  for (std::size_t i = 0; i < working.size(); ++i) {
    const Server& server = *working[i];
    auto w = weights.find(server.id());
    // Servers without a weight from the service get 1, which includes all of them when its list
    // could not be had.
    std::int64_t weight = w == weights.end() ? 1 : w->second;
    // The stored value is the host's position in the two parallel vectors. If the address is
    // already known, nothing is inserted and the existing position comes back.
    auto [host, added] = hostIndex.try_emplace(server.address(), chosenOfHost.size());
    if (added) {
      chosenOfHost.push_back(i);
      weightOfHost.push_back(weight);
      continue;
    }
    const std::size_t h = host->second;
    weightOfHost[h] = std::max(weightOfHost[h], weight);
    // Weight and protocol are settled separately. With a rank 2, weight 5 server followed by a
    // rank 1, weight 3 one on the same host, the second represents the host but with weight 5.
    // Equal ranks keep the earlier server.
    if (protocolRank(server) < protocolRank(*working[chosenOfHost[h]])) chosenOfHost[h] = i;
  }
  std::vector<Server> representatives;
  representatives.reserve(chosenOfHost.size());
  ServerWeights hostWeights;
  for (std::size_t h = 0; h < chosenOfHost.size(); ++h) {
    representatives.push_back(*working[chosenOfHost[h]]);
    // Keyed by the representative's id, which may differ from the server that supplied the weight.
    hostWeights[representatives.back().id()] = weightOfHost[h];
  }

  auto picker = picker_;
  // The representatives are passed without a move, because the fallback to the fastest server
  // still needs them.
  if (auto picked = co_await picker->pickPingWeighted(representatives, std::move(hostWeights)))
    co_return picked;
  co_return co_await picker->pickFastest(std::move(representatives));
}

// Splits the usable servers into proxies and regular ones and returns one of the two lists. It is
// empty only if `usable` is.
ServerRefs AutoChoice::workingSet(const std::vector<Server>& servers, ServerRefs usable,
                                  const ChoiceSets& sets, AutoScope scope,
                                  const std::optional<std::string>& group) {
  ServerRefs proxies;
  ServerRefs regular;
  for (const Server* server : usable) {
    (sets.proxy.contains(server->id()) ? proxies : regular).push_back(server);
  }
  const bool grouped = group && !group->empty();

  if (scope == AutoScope::foreign && !grouped) {
    // Works on a copy of the pointer list, since the unfiltered `regular` may still be returned
    // below.
    ServerRefs healthy = keepIf(ServerRefs(regular), [&](const Server& s) {
      auto failures = attempts_.groupFailures.find(trimBlanks(sets.groupOf(s.id())));
      // One failure is tolerated; from the second on, the group's servers are passed over.
      return failures == attempts_.groupFailures.end() || failures->second < 2;
    });
    if (!healthy.empty()) return healthy;
    // With no healthy regular server left the counts start afresh, so the failed groups are
    // eligible again on the next call.
    attempts_.groupFailures.clear();
    return proxies.empty() ? regular : proxies;
  }

  // Counted over the full list, because dead servers have normally been filtered out of `usable`
  // already.
  const auto deadRegular = std::count_if(servers.begin(), servers.end(), [&](const Server& s) {
    return inAutoScope(sets, s, scope, group) && !sets.proxy.contains(s.id()) &&
           sets.dead.contains(s.id());
  });
  // Proxies get their turn on attempts 2, 5, 8 and so on, or at once when two regular servers in
  // scope are dead.
  if (!proxies.empty() && (attempts_.autoAttempt % 3 == 2 || deadRegular >= 2)) return proxies;
  // With no regular server every usable one is a proxy.
  return regular.empty() ? proxies : regular;
}

// Applies only when the last automatic pick is among the excluded ids, meaning it has just been
// ruled out. Its address is looked up in the environment's current list; if it is gone from there,
// the normal choice proceeds.
std::optional<std::string> AutoChoice::sameHostAsFailedPick(const ServerRefs& working,
                                                            const ServerIdSet& exclude) {
  std::optional<std::string> last = environment_->lastAutoResolvedId();
  if (!last || !exclude.contains(*last)) return std::nullopt;
  std::vector<Server> current = environment_->currentServers();
  auto failed = std::find_if(current.begin(), current.end(),
                             [&](const Server& s) { return s.id() == *last; });
  if (failed == current.end()) return std::nullopt;
  ServerRefs sameHost = keepIf(ServerRefs(working),
                               [&](const Server& s) { return s.address() == failed->address(); });
  if (sameHost.empty()) return std::nullopt;
  // A stable sort keeps servers of equal protocol rank in their working order, so the result is
  // repeatable.
  std::stable_sort(sameHost.begin(), sameHost.end(), [](const Server* a, const Server* b) {
    return protocolRank(*a) < protocolRank(*b);
  });
  return sameHost.front()->id();
}

std::optional<std::string> AutoChoice::firstInScope(const std::vector<Server>& servers,
                                                    AutoScope scope, const ServerIdSet& avoid,
                                                    const std::optional<std::string>& group) {
  // The qualifier is needed here and in the next two methods: the plain name would find the member
  // itself, not the free function.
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
  // A selection that is not automatic is counted in the foreign scope.
  const AutoScope scope = isAutoServerId(selection) ? autoScopeOf(*selection) : AutoScope::foreign;
  return countInScope(environment_->sets(), environment_->currentServers(), scope, avoid,
                      groupOfServerId(selection));
}

}  // namespace app
