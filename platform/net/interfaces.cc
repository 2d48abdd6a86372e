#include "platform/net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

namespace platform::net {
namespace {

std::optional<InterfaceAddress> addressOf(const sockaddr* socketAddress) {
  char text[INET6_ADDRSTRLEN] = {};
  InterfaceAddress address;
  if (socketAddress->sa_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in*>(socketAddress)->sin_addr;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    const std::uint32_t host = ntohl(in.s_addr);
    address.loopback = (host >> 24) == 127;
    address.linkLocal = (host >> 16) == 0xA9FE;
  } else if (socketAddress->sa_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6*>(socketAddress)->sin6_addr;
    ::inet_ntop(AF_INET6, &in, text, sizeof text);
    address.ipv6 = true;
    address.loopback = IN6_IS_ADDR_LOOPBACK(&in);
    address.linkLocal = IN6_IS_ADDR_LINKLOCAL(&in);
  } else {
    return std::nullopt;
  }
  address.address = text;
  return address;
}

}  // namespace

std::vector<NetworkInterface> listNetworkInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category());
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
  std::vector<NetworkInterface> interfaces;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
    auto address = addressOf(entry->ifa_addr);
    if (!address) continue;
    auto known = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const auto& i) { return i.name == entry->ifa_name; });
    if (known == interfaces.end()) {
      interfaces.push_back({entry->ifa_name, {}});
      known = interfaces.end() - 1;
    }
    known->addresses.push_back(std::move(*address));
  }
  return interfaces;
}

}  // namespace platform::net
