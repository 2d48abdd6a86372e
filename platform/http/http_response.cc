/*
 * Finds a response header by name, ignoring letter case; of several matches the first wins, and
 * the caller gets its own copy of the value, or nullopt.
 */
#include <algorithm>
#include <cctype>

#include "platform/http/http_client.h"

namespace platform::http {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  auto sameName = [name](const auto& header) {
    return std::ranges::equal(header.first, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  auto found = std::ranges::find_if(headers, sameName);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

}  // namespace platform::http
