#pragma once

// One server mode's port on the home router: the router is found once and kept, the port is
// mapped at a start and unmapped at a stop. The mapped port is remembered in the settings, so
// that a mapping a crash left behind (a permanent one, on many routers) still goes at the next
// stop or start.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/features/myserver/upnp_types.h"
#include "ui/loop/task.h"

namespace app {

class OwnServerNetwork;
class SelfServerRepository;

class RouterMapping {
 public:
  RouterMapping(const char* protocol, const char* description, const char* mappedPortKey)
      : protocol_(protocol), description_(description), mappedPortKey_(mappedPortKey) {}

  struct Probe {
    UpnpResult upnp;
    // The external address found, from the router or the echo services.
    std::optional<std::string> address;
  };

  // Maps mapPort when given, then learns the external address and stores it as the external
  // host.
  ui::Task<Probe> probe(std::shared_ptr<OwnServerNetwork> network, SelfServerRepository& repo,
                        std::optional<std::int64_t> mapPort);
  // Removes the mapping of port, and the one left from an earlier run; asks the router only
  // when one is known or a mapping is remembered.
  ui::Task<void> unmap(std::shared_ptr<OwnServerNetwork> network, SelfServerRepository& repo,
                       std::int64_t port);
  // The cached router, discovered when none is cached.
  ui::Task<std::optional<UpnpGateway>> router(OwnServerNetwork& network);

 private:
  ui::Task<void> forget(OwnServerNetwork& network, SelfServerRepository& repo,
                        const UpnpGateway& gateway, std::int64_t port);

  const char* protocol_;
  const char* description_;
  const char* mappedPortKey_;
  std::optional<UpnpGateway> gateway_;
};

}  // namespace app
