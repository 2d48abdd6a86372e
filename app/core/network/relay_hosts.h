#pragma once

// Addresses that older releases stored may name a former relay or API host, or lack the
// relays' port 8443. These bring them to their current form each time they are used; nothing
// is written back.

#include <string>
#include <string_view>

namespace app {

// "host" or "host:port": the host renamed when it has a former name; without a port, ":8443"
// added for the service's relay and API hosts.
std::string migrateRelayHost(std::string_view address);

// A whole URL: the host renamed, and port 8443 added to a file-server path ("/fs/") on a relay
// or API host that names no port. Anything else comes back as it is.
std::string migrateRelayUrl(std::string_view url);

}  // namespace app
