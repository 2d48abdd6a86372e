/*
 * Reads the own-server settings from the store and applies the rules for how those servers take
 * part in a choice. Each provider builds a short-lived repository over the watched routing
 * repository and returns one setting from it. The two free functions work on the values passed to
 * them and read no provider themselves.
 */
#include "app/features/myserver/my_server_routes.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/vpn/server_selection.h"
#include "app/features/myserver/self_server_repository.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

namespace {

SelfServerRepository repository(ui::Ref& ref) {
  return SelfServerRepository(*ref.watch(routingRepositoryProvider));
}

// The map holds one entry per id and is sorted by id, so the order of the stored list is lost.
std::map<std::string, std::string> asMap(const IdValueList& list) {
  return {list.begin(), list.end()};
}

bool isOwn(const std::vector<std::string>& myServerIds, const std::optional<std::string>& id) {
  return id && std::find(myServerIds.begin(), myServerIds.end(), *id) != myServerIds.end();
}

}  // namespace

const ui::Provider<std::map<std::string, std::string>> homeLanSubnetsProvider =
    ui::Provider<std::map<std::string, std::string>>::autoDispose(
        [](ui::Ref& ref) { return asMap(repository(ref).lanSubnets()); });

const ui::Provider<std::map<std::string, std::string>> homeLanProbesProvider =
    ui::Provider<std::map<std::string, std::string>>::autoDispose(
        [](ui::Ref& ref) { return asMap(repository(ref).lanProbes()); });

const ui::Provider<std::optional<std::string>> homeRouteServerIdProvider =
    ui::Provider<std::optional<std::string>>::autoDispose(
        [](ui::Ref& ref) { return repository(ref).homeRouteServerId(); });

const ui::Provider<std::vector<std::string>> internetRouteServerIdsProvider =
    ui::Provider<std::vector<std::string>>::autoDispose(
        [](ui::Ref& ref) { return repository(ref).internetRouteServerIds(); });

const ui::Provider<std::vector<std::string>> myServerIdsProvider =
    ui::Provider<std::vector<std::string>>::autoDispose(
        [](ui::Ref& ref) { return repository(ref).myServerIds(); });

// An unset selection is not the automatic one, so it leaves the list whole. For the automatic
// choice without a home route, servers a, b and c with b as an own server become a and c. The list
// is taken by value, so the caller's copy keeps all its entries.
std::vector<Server> serversForMyServerMode(const std::optional<std::string>& homeRouteServerId,
                                           const std::optional<std::string>& selection,
                                           const std::vector<std::string>& myServerIds,
                                           std::vector<Server> servers) {
  if (selection != kAutoForeignSelection || homeRouteServerId) return servers;
  std::erase_if(servers, [&](const Server& server) { return isOwn(myServerIds, server.id()); });
  return servers;
}

// The order of the checks decides. With own ids a and b, a foreign selection and home route b, the
// answer is b; without the home route it is the automatic choice, and with no selection either it
// is a. A home route id that is not among the own ids is passed over.
std::string myServerPickerDefaultTarget(const std::optional<std::string>& homeRouteServerId,
                                        const std::optional<std::string>& selection,
                                        const std::vector<std::string>& myServerIds) {
  if (myServerIds.empty()) throw std::invalid_argument("ownServerIds: must not be empty");
  if (isOwn(myServerIds, selection)) return *selection;
  if (isOwn(myServerIds, homeRouteServerId)) return *homeRouteServerId;
  if (!selection) return myServerIds.front();
  return std::string(kAutoForeignSelection);
}

}  // namespace app
