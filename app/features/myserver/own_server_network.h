#pragma once

// The outside world of the own server controllers: the home router, the external address and
// the home LAN. Tests put a stand-in in its place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/myserver/upnp_types.h"
#include "ui/loop/task.h"
#include "ui/state/provider.h"

namespace app {

class OwnServerNetwork {
 public:
  virtual ~OwnServerNetwork() = default;

  virtual ui::Task<std::optional<UpnpGateway>> discover() = 0;
  virtual ui::Task<bool> addMapping(UpnpGateway gateway, std::int64_t port, std::string description,
                                    std::string protocol) = 0;
  virtual ui::Task<bool> deleteMapping(UpnpGateway gateway, std::int64_t port,
                                       std::string protocol) = 0;
  virtual ui::Task<std::optional<std::string>> externalIp(UpnpGateway gateway) = 0;
  virtual ui::Task<std::optional<std::string>> fetchExternalIpViaHttp() = 0;
  virtual ui::Task<std::optional<std::string>> detectHomeLanSubnet() = 0;
};

// The public services that echo the caller's address as plain text, asked in this order.
extern const ui::Provider<std::vector<std::string>> externalIpEchoServicesProvider;

// The machine's real network: a fresh UPnP client with a 3 s timeout for each use.
extern const ui::Provider<std::shared_ptr<OwnServerNetwork>> ownServerNetworkProvider;

}  // namespace app
