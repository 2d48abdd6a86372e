/*
 * Splits an address into the parts a connection and its request need, for whichever pair of secure
 * and plain schemes the caller names.
 */
#include "platform/http/url_target.h"

#include <boost/url/parse.hpp>
#include <stdexcept>

namespace platform::http {

UrlTarget parseUrlTarget(const std::string& url, std::string_view secureScheme,
                         std::string_view plainScheme, std::string_view kind) {
  auto refuse = [&] {
    return std::invalid_argument("not " + std::string(kind) + " address: " + url);
  };
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->host_address().empty()) throw refuse();
  UrlTarget target;
  if (parsed->scheme() == secureScheme) {
    target.tls = true;
  } else if (parsed->scheme() != plainScheme) {
    throw refuse();
  }
  target.host = parsed->host_address();
  target.port = parsed->has_port() ? std::string(parsed->port()) : target.tls ? "443" : "80";
  target.hostHeader = parsed->encoded_host_and_port();
  target.resource = parsed->encoded_target();
  if (target.resource.empty()) target.resource = "/";
  return target;
}

}  // namespace platform::http
