#pragma once

#include <string_view>

namespace app {

// Whether an IP address in text form is one that a page from the web may make us fetch from:
// not loopback, private (10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7), link-local,
// unspecified, reserved, broadcast or multicast, nor an IPv4-mapped or -compatible IPv6 form.
// Anything that does not read as an address is refused.
bool isPublicAddress(std::string_view address);

}  // namespace app
