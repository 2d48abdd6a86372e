/*
 * Answers automatic choice's questions by going to the providers at the moment of the call;
 * between calls nothing is kept but the reference to ref_. The plain reads return at once, while
 * the service, the network key and reprovisioning are tasks that the caller awaits. Nothing is
 * caught here, so handling a failure is left to the caller.
 */
#include "app/features/providers/state_choice_environment.h"

#include "app/core/network/billing_api_service.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/service_configs.h"
#include "app/features/providers/vpn_providers.h"

namespace app {

namespace {

ServerIdSet setOf(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

ChoiceSets StateChoiceEnvironment::sets() {
  // The ids held by serverLivenessProvider become the dead set, despite the provider's name.
  ChoiceSets sets{.ru = setOf(ref_.read(ruServerIdsProvider)),
                  .nonForeign = setOf(ref_.read(nonForeignServerIdsProvider)),
                  .proxy = setOf(ref_.read(proxyServerIdsProvider)),
                  .whitelist = setOf(ref_.read(whitelistServerIdsProvider)),
                  .dead = setOf(ref_.read(serverLivenessProvider)),
                  .own = setOf(ref_.read(myServerIdsProvider))};
  for (const auto& [serverId, group] : ref_.read(serverGroupsProvider))
    sets.groups[serverId] = group;
  return sets;
}

std::vector<Server> StateChoiceEnvironment::currentServers() { return ref_.read(serversProvider); }

ui::Task<std::vector<AppServer>> StateChoiceEnvironment::serviceServers() {
  // The local shared pointer lives in the coroutine frame and keeps the client alive until the
  // answer is in, even if the provider is rebuilt meanwhile.
  auto api = ref_.read(billingApiServiceProvider);
  co_return co_await api->getServers();
}

ui::Task<std::optional<std::string>> StateChoiceEnvironment::networkKey() {
  auto channel = ref_.read(vpnPlatformChannelProvider);
  co_return co_await channel->getNetworkKey();
}

std::optional<std::string> StateChoiceEnvironment::rememberedServer(const std::string& networkKey) {
  return ref_.read(routingRepositoryProvider)->getNetworkTransport(networkKey);
}

std::optional<std::string> StateChoiceEnvironment::lastAutoResolvedId() {
  return ref_.read(vpnControllerProvider)->lastAutoResolvedId();
}

ui::Task<bool> StateChoiceEnvironment::reprovisionNode(std::string serverId) {
  // The app:: prefix is needed: inside the class the bare name finds this one-argument method
  // instead of the free function. ref_ goes along by reference, so it must outlive the task.
  return app::reprovisionNode(ref_, std::move(serverId));
}

}  // namespace app
