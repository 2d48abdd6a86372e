#pragma once

// A lenient reader of URI-form share links ("scheme://userinfo@host:port/path?query#name").
// Links in the wild carry raw non-ASCII text, blanks and stray "%" signs, which are kept as
// written; only a bad port or a bad IPv6 literal makes a link unreadable.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace app {

struct ShareUri {
  std::string userInfo;   // as written, possibly empty
  std::string host;       // lower case; an IPv6 literal without its brackets
  std::int64_t port = 0;  // 0 when the link names none
  std::string query;      // as written
  std::string fragment;   // as written
};

// Throws ServerConfigFormatError.
ShareUri parseShareUri(std::string_view link);

// Decoded like an HTML form: "+" is a blank, a key without "=" has the empty value, the last of
// a repeated key counts.
std::map<std::string, std::string, std::less<>> queryParameters(std::string_view query);

}  // namespace app
