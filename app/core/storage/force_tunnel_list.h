#pragma once

#include <string>
#include <vector>

namespace app {

// Destinations sent through the tunnel unless the user stored a list of their own: domain
// suffixes of widely used foreign services and the IPv4 ranges of two of their networks.
const std::vector<std::string>& builtInForceTunnelList();

}  // namespace app
