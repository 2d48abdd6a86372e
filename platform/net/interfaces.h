#pragma once

// The machine's network interfaces and their addresses, in the order the system lists them.

#include <string>
#include <vector>

namespace platform::net {

struct InterfaceAddress {
  std::string address;  // numeric text, without a zone
  bool ipv6 = false;
  bool loopback = false;
  bool linkLocal = false;  // 169.254.0.0/16 or fe80::/10

  friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

struct NetworkInterface {
  std::string name;
  std::vector<InterfaceAddress> addresses;

  friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// Interfaces that are up with at least one IP address. Throws std::system_error when the
// system cannot list them.
std::vector<NetworkInterface> listNetworkInterfaces();

}  // namespace platform::net
