/*
 * Splits a share link into its parts and its query into decoded key-value pairs. parseShareUri
 * works on views of the link and cuts from the outside in: scheme, fragment, query, path, user
 * info, then host and port. It leaves the query undecoded, so a caller passes uri.query to
 * queryParameters as a second step.
 */
#include "app/core/models/share_uri.h"

#include <arpa/inet.h>

#include <string>

#include "app/core/models/link_text.h"
#include "app/core/models/server_config_error.h"
#include "app/core/util/text.h"

namespace app {
namespace {

// Empty text gives 0, so "host:" reads like a link without a port. The digit check comes before
// parsing so that signs and blanks are refused whatever parseIntText accepts.
std::int64_t readPort(std::string_view text) {
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw ServerConfigFormatError("Некорректный порт в ссылке");
  }
  const auto port = parseIntText(text);
  if (!port) throw ServerConfigFormatError("Некорректный порт в ссылке");
  return *port;
}

bool isIpv6(const std::string& text) {
  in6_addr address;
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace

ShareUri parseShareUri(std::string_view link) {
  ShareUri uri;
  const auto schemeEnd = link.find("://");
  std::string_view rest = schemeEnd == std::string_view::npos ? link : link.substr(schemeEnd + 3);

  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    uri.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    uri.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  std::string_view authority = rest.substr(0, rest.find('/'));

  // The last "@" divides, so user info written with a raw "@" stays whole: "a@b@host" gives "a@b"
  // and "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    uri.userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) throw ServerConfigFormatError("Некорректный IPv6-адрес");
    uri.host = authority.substr(1, close - 1);
    if (!isIpv6(uri.host)) throw ServerConfigFormatError("Некорректный IPv6-адрес");
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) {
      throw ServerConfigFormatError("Некорректный порт в ссылке");
    }
    if (!after.empty()) uri.port = readPort(after.substr(1));
  } else {
    // Without a colon, substr(0, npos) takes the whole authority as the host and the port keeps
    // its 0.
    const auto colon = authority.rfind(':');
    uri.host = asciiLowercase(authority.substr(0, colon));
    if (colon != std::string_view::npos) uri.port = readPort(authority.substr(colon + 1));
  }
  return uri;
}

std::map<std::string, std::string, std::less<>> queryParameters(std::string_view query) {
  std::map<std::string, std::string, std::less<>> parameters;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the loop would read the same
    // text forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto equals = pair.find('=');
    if (pair.empty() || equals == 0) continue;
    // Decoding follows the splitting, so an encoded "%26" or "%3D" stays part of its key or value.
    // For "a=1&&=x&b&a=2" the result is a="2" and b="", with the empty pair and the keyless one
    // skipped.
    const std::string key = percentDecode(pair.substr(0, equals), BrokenEscapes::keep, true);
    parameters[key] = equals == std::string_view::npos
                          ? std::string()
                          : percentDecode(pair.substr(equals + 1), BrokenEscapes::keep, true);
  }
  return parameters;
}

}  // namespace app
