#pragma once

// The sing-box configuration of one connection: DNS, the TUN inbound, the probe inbounds, one
// outbound or endpoint per server, the automatic pool and the route rules. The daemon writes
// the text as it is, only replacing the two rule-set path placeholders.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/ad_block_mode.h"
#include "app/core/models/server.h"

namespace app {

struct SingBoxConfigInput {
  // Every outbound and endpoint comes from this list, in list order.
  std::vector<Server> servers;
  std::optional<std::string> selectedServerId;
  // The default outbound is "direct": a direct connection, or only a home LAN tunnelled.
  bool directFinal = false;
  // At most one IPv4 subnet in CIDR form, carried through the home server.
  std::vector<std::string> homeLanSubnets;
  // The server carrying the home LAN when it is not the selected one.
  std::optional<std::string> homeRouteServerId;
  AdBlockMode adBlockMode = AdBlockMode::off;
  // Domestic traffic goes direct; otherwise through ruTargetServerId when that is listed.
  bool ruDirect = false;
  std::optional<std::string> ruTargetServerId;
  std::vector<std::string> ruDomains;
  // Adds the national zones to the domestic rule.
  bool ruWideDomains = false;
  // Domains and CIDR ranges always sent through the default outbound.
  std::vector<std::string> forceTunnel;
  // TUN MTU and the default of WireGuard endpoints.
  std::int64_t tunMtu = 1280;
  // Servers the engine may pick among by latency; from two usable ones on.
  std::vector<std::string> autoPoolIds;
  // Servers made testable through their own local SOCKS inbounds, in order of preference.
  std::vector<std::string> altProbeIds;
};

class SingBoxConfigBuilder {
 public:
  explicit SingBoxConfigBuilder(SingBoxConfigInput input);

  boost::json::object buildJson() const;
  // Two-space indentation, keys in the order the engine documents are written in.
  std::string buildJsonString() const;

 private:
  SingBoxConfigInput input_;
};

}  // namespace app
