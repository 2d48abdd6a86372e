#pragma once

// Strict reading of UTF-8: what counts as well-formed is what the standard allows, nothing more.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct Utf8Char {
  char32_t codePoint;
  std::size_t length;  // bytes of its sequence
};

// The character that starts at `at`, or none where the text is not well-formed there: a stray
// or missing continuation byte, an overlong form, a surrogate or a value beyond U+10FFFF.
std::optional<Utf8Char> utf8CharAt(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

// Appends the UTF-8 sequence of a code point.
void appendUtf8(std::string& out, char32_t c);

}  // namespace app
