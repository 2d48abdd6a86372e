/*
 * Stateless tests on header text, plus a length parser that gives up on a doubtful value instead
 * of repairing it. A caller lower-cases a name itself before isHopByHop, while declaredLength does
 * its own folding.
 */
#include "app/features/fileserver/relayed_headers.h"

#include <string>

#include "app/core/util/text.h"

namespace app {

bool isHopByHop(std::string_view lower) {
  return lower == "host" || lower == "content-length" || lower == "connection" ||
         lower == "transfer-encoding" || lower == "te" || lower == "trailer" ||
         lower == "upgrade" || lower == "expect" || lower == "keep-alive" ||
         lower.starts_with("proxy-");
}

bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 32 || c >= 127 ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool validHeaderValue(std::string_view value) {
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool validRelayedPath(std::string_view path) {
  return path.starts_with('/') &&
         path.find_first_of(std::string_view(" \r\n\t\0", 5)) == std::string_view::npos;
}

std::optional<std::uint64_t> declaredLength(const platform::http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (asciiLowercase(name) != "content-length") continue;
    auto text = trimText(value);
    // Eighteen digits stay below 10^18, so std::stoull cannot overflow; a sign or a list such as
    // "5, 5" gives no length. The first content-length decides, later ones are not read.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::stoull(std::string(text));
  }
  return std::nullopt;
}

}  // namespace app
