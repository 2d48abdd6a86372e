#pragma once

// The machine's network interfaces with their IPv4 addresses, in the order the system gives
// them; loopback and link-local addresses are left out.

#include <string>
#include <vector>

namespace platform::net {

struct NetInterface {
  std::string name;
  std::vector<std::string> ipv4;
};

// Empty when the listing fails.
std::vector<NetInterface> listInterfaces();

}  // namespace platform::net
