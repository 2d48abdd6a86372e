/*
 * Walks the system's address list and groups its usable IPv4 addresses by interface name.
 */
#include "platform/net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace platform::net {

std::vector<NetInterface> listInterfaces() {
  std::vector<NetInterface> result;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return result;
  for (auto* it = all; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    auto address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    auto host = ntohl(address.s_addr);
    bool loopback = (host >> 24) == 127;
    // 0xA9FE is 169.254, the first two octets of the link-local range.
    bool linkLocal = (host >> 16) == 0xA9FE;
    if (loopback || linkLocal) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) continue;
    // The system gives one entry per address, so an interface with two addresses comes up twice
    // and must be merged by name.
    auto found = std::find_if(result.begin(), result.end(),
                              [&](const NetInterface& i) { return i.name == it->ifa_name; });
    if (found == result.end()) found = result.insert(result.end(), NetInterface{it->ifa_name, {}});
    found->ipv4.emplace_back(text);
  }
  ::freeifaddrs(all);
  return result;
}

}  // namespace platform::net
