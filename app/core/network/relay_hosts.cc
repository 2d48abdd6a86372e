/*
 * Stored relay and API addresses are rewritten on use, as a bare host with an optional port or as
 * a whole URL. Both entry points first map a former host name to its current one, then decide
 * whether port 8443 is due from the renamed host, so an old name gains the port too. A port the
 * address already names is kept.
 */
#include "app/core/network/relay_hosts.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <optional>

#include "app/core/network/service_hosts.h"
#include "app/core/util/text.h"

namespace app {
namespace {

constexpr std::uint16_t kRelayPort = 8443;

std::string renamed(std::string_view host) {
  const auto& former = service_hosts::kFormerPrimaryRelayHosts;
  if (std::find(former.begin(), former.end(), host) != former.end()) {
    return std::string(service_hosts::kRelayHosts.front());
  }
  if (host == service_hosts::kFormerApiHost) return std::string(service_hosts::kApiHost);
  return std::string(host);
}

bool takesRelayPort(std::string_view host) {
  const auto& relays = service_hosts::kRelayHosts;
  return host == service_hosts::kApiHost ||
         std::find(relays.begin(), relays.end(), host) != relays.end();
}

// The port a URL names, where a scheme's default port counts as none.
std::optional<std::uint16_t> explicitPort(const boost::urls::url_view& url) {
  if (!url.has_port() || url.port().empty()) return std::nullopt;
  const std::uint16_t port = url.port_number();
  const std::string scheme = asciiLowercase(url.scheme());
  if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) return std::nullopt;
  return port;
}

}  // namespace

std::string migrateRelayHost(std::string_view address) {
  if (address.empty()) return {};
  const auto colon = address.rfind(':');
  // A port needs a host before the colon and digits alone after it. ":8443" and "host:" both fail
  // this, so they go whole through the name lookup, match nothing and come back unchanged.
  const bool hasPort = colon != std::string_view::npos && colon >= 1 &&
                       colon + 1 < address.size() &&
                       std::all_of(address.begin() + colon + 1, address.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  const std::string host = renamed(hasPort ? address.substr(0, colon) : address);
  if (hasPort) return host + std::string(address.substr(colon));
  return takesRelayPort(host) ? host + ":" + std::to_string(kRelayPort) : host;
}

std::string migrateRelayUrl(std::string_view url) {
  const auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return std::string(url);
  // Host names match case-insensitively here, because the lookup tables are compared exactly.
  const std::string host = asciiLowercase(parsed->host());
  const std::string newHost = renamed(host);
  const auto port = explicitPort(*parsed);
  const bool portDue = !port && takesRelayPort(newHost) &&
                       parsed->encoded_path().find("/fs/") != std::string_view::npos;
  // Returning the input text itself avoids any normalising by the URL library.
  if (newHost == host && !portDue) return std::string(url);

  // Editing a copy of the parsed URL keeps user info, query and fragment.
  boost::urls::url rebuilt(*parsed);
  rebuilt.set_host(newHost);
  if (portDue) {
    rebuilt.set_port_number(kRelayPort);
  } else if (port) {
    rebuilt.set_port_number(*port);
  } else {
    // Drops a default port such as ":443" that was spelled out.
    rebuilt.remove_port();
  }
  return std::string(rebuilt.buffer());
}

}  // namespace app
