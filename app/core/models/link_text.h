#pragma once

// Lexical pieces of share links and WireGuard files. Failures throw ServerConfigFormatError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// An optional sign and decimal digits, blanks around allowed; nothing for any other text or a
// value beyond 64 bits.
std::optional<std::int64_t> parseIntText(std::string_view text);

enum class BrokenEscapes {
  fail,
  // Kept as written, the way a URI reader normalises a stray "%".
  keep,
};

// Percent escapes decoded (and "+" read as a blank when plusAsBlank); the result must be UTF-8.
std::string percentDecode(std::string_view text, BrokenEscapes broken, bool plusAsBlank = false);

// Base64 as links carry it: URL-safe letters, blanks around, missing or percent-encoded padding
// allowed; the decoded bytes must be UTF-8.
std::string decodeLenientBase64(std::string_view text);

// The text itself when it is UTF-8: a record keeps parts of it as written, and its stored JSON
// must stay readable.
std::string_view requireUtf8Text(std::string_view text);

// A host as the engine wants it: an IPv6 literal without its square brackets.
std::string_view withoutIpv6Brackets(std::string_view host);

}  // namespace app
