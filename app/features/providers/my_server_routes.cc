/*
 * Reads the settings for the user's own servers from the routing repository's store and applies
 * them to the automatic foreign selection. The providers watch the repository object, not the
 * individual keys, so a write to a key does not by itself make them read again. The filter at the
 * end is a plain function that gets these values as arguments.
 */
#include "app/features/providers/my_server_routes.h"

#include <algorithm>

#include "app/core/vpn/server_selection.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

namespace {

// A missing key gives an empty list, so callers need no case for settings that were never written.
std::vector<std::string> storedList(ui::Ref& ref, const char* key) {
  return ref.watch(routingRepositoryProvider)
      ->store()
      .getStringList(key)
      .value_or(std::vector<std::string>{});
}

}  // namespace

const ui::Provider<std::map<std::string, std::string>> homeLanSubnetsProvider =
    ui::Provider<std::map<std::string, std::string>>::autoDispose([](ui::Ref& ref) {
      std::map<std::string, std::string> subnets;
      for (const auto& entry : storedList(ref, "skelvan.selfserver.lan_subnets.v1")) {
        auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        subnets[entry.substr(0, equals)] = entry.substr(equals + 1);
      }
      return subnets;
    });

const ui::Provider<std::optional<std::string>> homeRouteServerIdProvider =
    ui::Provider<std::optional<std::string>>::autoDispose([](ui::Ref& ref) {
      return ref.watch(routingRepositoryProvider)
          ->store()
          .getString("skelvan.selfserver.home_route.v1");
    });

const ui::Provider<std::vector<std::string>> internetRouteServerIdsProvider =
    ui::Provider<std::vector<std::string>>::autoDispose(
        [](ui::Ref& ref) { return storedList(ref, "skelvan.selfserver.internet_route_ids.v1"); });

const ui::Provider<std::vector<std::string>> myServerIdsProvider =
    ui::Provider<std::vector<std::string>>::autoDispose(
        [](ui::Ref& ref) { return storedList(ref, "skelvan.selfserver.my_server_ids.v1"); });

std::vector<Server> serversForMyServerMode(const std::optional<std::string>& homeRouteServerId,
                                           const std::optional<std::string>& selection,
                                           const std::vector<std::string>& myServerIds,
                                           std::vector<Server> servers) {
  // The user's own servers are dropped only for the automatic foreign selection without a home
  // route; otherwise the list goes back unchanged. The result can be empty when the user owns
  // every server listed.
  if (selection != kAutoForeignSelection || homeRouteServerId) return servers;
  std::erase_if(servers, [&](const Server& server) {
    return std::find(myServerIds.begin(), myServerIds.end(), server.id()) != myServerIds.end();
  });
  return servers;
}

}  // namespace app
