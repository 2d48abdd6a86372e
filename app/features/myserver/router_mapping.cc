/*
 * Keeps one port of the home router in step with the server, through a cached gateway and the port
 * number stored in the repository. A probe clears a stale mapping, adds the wanted one and learns
 * the external address; unmap removes the given port and a different remembered one. Both delete
 * through forget, which erases the stored number only after the router confirmed the removal, so a
 * failed delete can be tried again later.
 */
#include "app/features/myserver/router_mapping.h"

#include "app/features/myserver/own_server_network.h"
#include "app/features/myserver/self_server_repository.h"
#include "app/features/myserver/upnp_client.h"

namespace app {

ui::Task<std::optional<UpnpGateway>> RouterMapping::router(OwnServerNetwork& network) {
  // A failed discovery leaves the cache empty, so the next call searches again.
  if (!gateway_) gateway_ = co_await network.discover();
  co_return gateway_;
}

ui::Task<void> RouterMapping::forget(OwnServerNetwork& network, SelfServerRepository& repo,
                                     const UpnpGateway& gateway, std::int64_t port) {
  const bool removed = co_await network.deleteMapping(gateway, port, protocol_);
  if (removed && repo.mappedPort(mappedPortKey_) == port) {
    co_await repo.setMappedPort(mappedPortKey_, std::nullopt);
  }
}

ui::Task<RouterMapping::Probe> RouterMapping::probe(std::shared_ptr<OwnServerNetwork> network,
                                                    SelfServerRepository& repo,
                                                    std::optional<std::int64_t> mapPort) {
  Probe probe{.upnp = {.ok = false, .error = kUpnpNoGateway}};
  if (const auto gateway = co_await router(*network)) {
    bool ok = true;
    if (mapPort) {
      const auto left = repo.mappedPort(mappedPortKey_);
      // The store holds a single port. With 8443 remembered and 443 wanted, 8443 has to go first,
      // since storing 443 would lose track of it.
      if (left && left != mapPort) co_await forget(*network, repo, *gateway, *left);
      ok = co_await network->addMapping(*gateway, *mapPort, description_, protocol_);
      if (ok) co_await repo.setMappedPort(mappedPortKey_, *mapPort);
    }
    // Asked even when the mapping was refused, because the address is useful without it.
    const auto externalIp = co_await network->externalIp(*gateway);
    probe.upnp = {.ok = ok,
                  .externalIp = externalIp,
                  .gatewayHost = urlHost(gateway->controlUrl),
                  .error = ok ? std::nullopt : std::optional<std::string>(kUpnpMappingRefused)};
    probe.address = externalIp;
  }
  if (!probe.address || probe.address->empty()) {
    probe.address = co_await network->fetchExternalIpViaHttp();
  }
  // An empty answer counts as no address, so it can't overwrite the stored host.
  if (probe.address && probe.address->empty()) probe.address.reset();
  if (probe.address) co_await repo.setExternalHost(*probe.address);
  co_return probe;
}

ui::Task<void> RouterMapping::unmap(std::shared_ptr<OwnServerNetwork> network,
                                    SelfServerRepository& repo, std::int64_t port) {
  const auto left = repo.mappedPort(mappedPortKey_);
  if (!gateway_ && !left) co_return;
  const auto gateway = co_await router(*network);
  if (!gateway) co_return;
  co_await forget(*network, repo, *gateway, port);
  if (left && left != port) co_await forget(*network, repo, *gateway, *left);
}

}  // namespace app
