#pragma once

// For the implementation files of platform/ only: where a client connects for an address.

#include <string>
#include <string_view>

namespace platform::http {

struct UrlTarget {
  bool tls = false;
  std::string host;
  std::string port;
  // The host and port as the address wrote them, for the Host header.
  std::string hostHeader;
  // The path and query, "/" when empty.
  std::string resource;
};

// An absolute address with the secure or the plain scheme given ("https"/"http",
// "wss"/"ws"); throws std::invalid_argument naming `kind` for anything else.
UrlTarget parseUrlTarget(const std::string& url, std::string_view secureScheme,
                         std::string_view plainScheme, std::string_view kind);

}  // namespace platform::http
