/*
 * Turns raw pieces of link text into checked values: integers, percent-decoded strings, Base64
 * payloads and bare hosts. The digit helpers return -1 for a foreign character, which the two
 * decoders take as a broken escape or as bad input. Both decoders end in the same UTF-8 check, so
 * bytes that do not form text raise ServerConfigFormatError. Integer parsing instead reports bad
 * input as an empty optional.
 */
#include "app/core/models/link_text.h"

#include <charconv>

#include "app/core/models/server_config_error.h"
#include "app/core/util/text.h"
#include "app/core/util/utf8.h"

namespace app {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (isDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string requireUtf8(std::string text) {
  if (!isValidUtf8(text)) throw ServerConfigFormatError("Некорректный текст UTF-8");
  return text;
}

}  // namespace

// Returns a view of the caller's own storage, so the result lives no longer than the text passed
// in.
std::string_view requireUtf8Text(std::string_view text) {
  if (!isValidUtf8(text)) throw ServerConfigFormatError("Некорректный текст UTF-8");
  return text;
}

std::optional<std::int64_t> parseIntText(std::string_view text) {
  text = trimText(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this check "+-1" would continue as "-1" and be accepted.
    if (text.starts_with('-')) return std::nullopt;
  }
  const bool negative = text.starts_with('-');
  // from_chars takes a minus but no plus, and the digits must all be consumed.
  if (text.size() == (negative ? 1u : 0u) || !isDigit(text[negative ? 1 : 0])) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "100mbps" stops at the "m" and 9223372036854775808 sets the range error; both give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string percentDecode(std::string_view text, BrokenEscapes broken, bool plusAsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusAsBlank) {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // "%2b" becomes 2 * 16 + 11 = 43, which is "+". It is appended directly, so plusAsBlank does
      // not turn it into a blank.
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (broken == BrokenEscapes::keep) {
      // Only the "%" is copied here; the characters after it pass through the loop as ordinary
      // text.
      out += c;
    } else {
      throw ServerConfigFormatError("Некорректная %-последовательность в тексте");
    }
  }
  return requireUtf8(std::move(out));
}

std::string decodeLenientBase64(std::string_view text) {
  std::string normalized(text);
  for (char& c : normalized) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  normalized = std::string(trimText(normalized));
  // Padding may come percent-encoded, as in links that escape every "=".
  while (normalized.size() >= 3 &&
         asciiLowercase(std::string_view(normalized).substr(normalized.size() - 3)) == "%3d") {
    normalized.resize(normalized.size() - 3);
  }
  while (normalized.size() % 4 != 0) normalized += '=';

  const auto fail = [] { throw ServerConfigFormatError("Некорректный текст Base64"); };
  std::size_t padding = 0;
  while (padding < normalized.size() && normalized[normalized.size() - 1 - padding] == '=') {
    ++padding;
  }
  // "Y" was padded to "Y===" above and is refused here, since one letter carries only 6 bits.
  if (padding > 2) fail();
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i + padding < normalized.size(); ++i) {
    const int value = base64Value(normalized[i]);
    if (value < 0) fail();
    // For "YQ" the values 24 and 16 give 1552 in 12 bits; shifting right by 4 yields 97, "a", and
    // the 4 spare bits are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return requireUtf8(std::move(out));
}

std::string_view withoutIpv6Brackets(std::string_view host) {
  // The size check keeps a lone "[" or "]" out of substr.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace app
