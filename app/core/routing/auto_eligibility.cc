/*
 * Decides from the server sets which servers an automatic choice may use, and builds the short
 * lists derived from that. The scope check is the base; the usability check adds the exclusion of
 * legacy WireGuard and whitelist servers, and the first match, the count and the alternatives rely
 * on it. The pool uses the scope check with stricter exclusions of its own. Nothing here keeps
 * state or reads the dead marks, so a caller that wants dead servers left out must do so itself.
 * Results follow the order of the list passed in.
 */
#include "app/core/routing/auto_eligibility.h"

#include <algorithm>

namespace app {

namespace {

constexpr std::string_view kManagedPrefix = "managed-";
// Fewer than the four kinds tried for alternatives, so the last kind gets a place only when an
// earlier one is absent.
constexpr std::size_t kMaxAltProbes = 3;

}  // namespace

// An unknown id gives an empty string, the same as an empty group name. The map's transparent
// comparison lets the view be looked up without building a string.
std::string ChoiceSets::groupOf(std::string_view id) const {
  auto found = groups.find(id);
  return found == groups.end() ? std::string() : found->second;
}

bool isManagedServerId(std::string_view id) { return id.starts_with(kManagedPrefix); }

bool isLegacyWireGuard(const Server& server) {
  return server.as<WireGuardServer>() && !isManagedServerId(server.id());
}

// Trojan and VMess share rank 5, so the rank alone does not order those two.
int protocolRank(const Server& server) {
  return server.map([](const WireGuardServer&) { return 0; }, [](const VlessServer&) { return 1; },
                    [](const Hysteria2Server&) { return 2; }, [](const TuicServer&) { return 3; },
                    [](const ShadowsocksServer&) { return 4; },
                    [](const TrojanServer&) { return 5; }, [](const VmessServer&) { return 5; });
}

std::string trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kBlanks);
  // Text of blanks alone must stop here, because substr throws when its start is npos. For " G "
  // both positions are 1, which gives a length of 1 and "G".
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

bool inAutoScope(const ChoiceSets& sets, const Server& server, AutoScope scope,
                 const std::optional<std::string>& group) {
  const std::string& id = server.id();
  // Checked before the scope, so an own server stays out even if its id is also in ru.
  if (sets.own.contains(id)) return false;
  bool in = false;
  switch (scope) {
    case AutoScope::russia:
      in = sets.ru.contains(id);
      break;
    case AutoScope::foreign:
      in = !sets.ru.contains(id) && !sets.nonForeign.contains(id);
      break;
    case AutoScope::all:
      in = !sets.nonForeign.contains(id);
      break;
  }
  // The name is compared untrimmed. A server without a group has an empty name and so cannot match
  // a requested one.
  if (in && group && !group->empty()) in = sets.groupOf(id) == *group;
  return in;
}

bool usableInScope(const ChoiceSets& sets, const Server& server, AutoScope scope,
                   const std::optional<std::string>& group) {
  return inAutoScope(sets, server, scope, group) && !isLegacyWireGuard(server) &&
         !sets.whitelist.contains(server.id());
}

std::optional<std::string> firstInScope(const ChoiceSets& sets, const std::vector<Server>& servers,
                                        AutoScope scope, const ServerIdSet& avoid,
                                        const std::optional<std::string>& group) {
  for (const Server& server : servers) {
    if (!avoid.contains(server.id()) && usableInScope(sets, server, scope, group))
      return server.id();
  }
  return std::nullopt;
}

// Applies the same test as firstInScope, so for equal arguments the count is zero exactly when
// that function finds nothing.
int countInScope(const ChoiceSets& sets, const std::vector<Server>& servers, AutoScope scope,
                 const ServerIdSet& avoid, const std::optional<std::string>& group) {
  return static_cast<int>(std::count_if(servers.begin(), servers.end(), [&](const Server& s) {
    return !avoid.contains(s.id()) && usableInScope(sets, s, scope, group);
  }));
}

std::vector<std::string> autoPoolIds(const ChoiceSets& sets, const std::vector<Server>& candidates,
                                     const std::optional<std::string>& group,
                                     const std::string& pickedId, AutoScope scope) {
  std::vector<std::string> pool;
  auto picked = std::find_if(candidates.begin(), candidates.end(),
                             [&](const Server& s) { return s.id() == pickedId; });
  // The pick goes first and is not checked against the scope, but it must be in the candidates and
  // be neither WireGuard nor whitelist.
  if (picked != candidates.end() && !picked->as<WireGuardServer>() &&
      !sets.whitelist.contains(pickedId))
    pool.push_back(pickedId);
  // A proxy is not pooled with regular servers, so its pool ends here.
  if (sets.proxy.contains(pickedId)) return pool;
  for (const Server& server : candidates) {
    const std::string& id = server.id();
    // Managed WireGuard is left out too, unlike in usableInScope. Searching the pool keeps the
    // pick and repeated ids from entering twice.
    if (server.as<WireGuardServer>() || sets.whitelist.contains(id) || sets.proxy.contains(id) ||
        std::find(pool.begin(), pool.end(), id) != pool.end())
      continue;
    if (inAutoScope(sets, server, scope, group)) pool.push_back(id);
  }
  return pool;
}

std::vector<std::string> altProbeIds(const ChoiceSets& sets, const std::vector<Server>& candidates,
                                     const std::string& pickedId,
                                     const std::optional<std::string>& group, AutoScope scope) {
  std::vector<std::string> alternatives;
  if (pickedId.empty()) return alternatives;
  // Adds at most one server per call. It returns after the first match even when the list is full
  // or already has that id, so a later match is not tried instead.
  auto addFirst = [&](auto&& wanted) {
    for (const Server& server : candidates) {
      if (server.id() == pickedId || !usableInScope(sets, server, scope, group) || !wanted(server))
        continue;
      if (alternatives.size() < kMaxAltProbes &&
          std::find(alternatives.begin(), alternatives.end(), server.id()) == alternatives.end())
        alternatives.push_back(server.id());
      return;
    }
  };
  auto regular = [&](const Server& s) { return !sets.proxy.contains(s.id()); };
  // The order of these calls is the priority. With WireGuard, VLESS and Hysteria2 all found, the
  // proxy no longer fits.
  addFirst([&](const Server& s) { return s.as<WireGuardServer>() && regular(s); });
  addFirst([&](const Server& s) { return s.as<VlessServer>() && regular(s); });
  addFirst([&](const Server& s) { return s.as<Hysteria2Server>() && regular(s); });
  addFirst([&](const Server& s) { return sets.proxy.contains(s.id()); });
  return alternatives;
}

}  // namespace app
