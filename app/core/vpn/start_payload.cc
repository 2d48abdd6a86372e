/*
 * Completes the connection's input and builds the engine document from it. It first settles which
 * server carries the home LAN, then derives the direct flag and the MTU. `selected` refers into
 * `input`, so everything that reads it must come before the input is moved into the builder.
 */
#include "app/core/vpn/start_payload.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

const Server* serverWithId(const std::vector<Server>& servers, const std::string& id) {
  auto found = std::find_if(servers.begin(), servers.end(),
                            [&](const Server& server) { return server.id() == id; });
  return found == servers.end() ? nullptr : &*found;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

StartPayload buildStartPayload(SingBoxConfigInput input, bool directSelection,
                               const OwnServerRoutes& own) {
  const std::optional<std::string>& selected = input.selectedServerId;
  std::optional<std::string> homeServer = own.homeRouteServerId;
  // A configured home server wins; otherwise a selected own server takes the part.
  if (!homeServer && selected && contains(own.myServerIds, *selected)) homeServer = selected;

  std::string homeLan;
  if (homeServer) {
    auto subnet = own.homeLanSubnets.find(*homeServer);
    // Without a non-empty subnet and a listed server, homeLan stays empty and nothing is routed
    // home.
    if (subnet != own.homeLanSubnets.end() && !subnet->second.empty() &&
        serverWithId(input.servers, *homeServer)) {
      homeLan = subnet->second;
    }
  }
  input.homeLanSubnets.clear();
  input.homeRouteServerId.reset();
  if (!homeLan.empty()) {
    input.homeLanSubnets = {homeLan};
    // The selected server is the default outbound already.
    if (homeServer != selected) input.homeRouteServerId = homeServer;
  }
  // With a home LAN but no selection, only that LAN is tunnelled.
  input.directFinal = directSelection || (!homeLan.empty() && !selected);
  const Server* selectedServer = selected ? serverWithId(input.servers, *selected) : nullptr;
  // Only the selected server's type counts: a WireGuard home server beside another kind of
  // selection still gives 1280.
  input.tunMtu = selectedServer && selectedServer->as<WireGuardServer>() ? 1420 : 1280;

  std::vector<std::string> dnsServers;
  if (input.adBlockMode == AdBlockMode::adguardDns) dnsServers = {"94.140.14.14", "94.140.15.15"};
  std::string config = SingBoxConfigBuilder(std::move(input)).buildJsonString();
  return StartPayload{.homeLanSubnet = std::move(homeLan),
                      .config = std::move(config),
                      .dnsServers = std::move(dnsServers),
                      .engine = "singbox",
                      .homeLanProbe = ""};
}

}  // namespace app
