/*
 * Trims, lowercases, shortens and encodes UTF-8 text without ever failing on malformed input.
 * Trimming and shortening share one notion of a character: a byte plus the continuation bytes
 * after it. Trimming also decodes each such group to look it up among the blanks. The trimmed and
 * shortened results are views into the caller's text and live only as long as it does.
 */
#include "app/core/util/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace app {
namespace {

// The blanks outside the range 0x09 to 0x0D, which isBlank tests itself. The array size has to
// match the list, since a larger one would add zeros and make NUL a blank.
constexpr std::array<char32_t, 21> kUnicodeBlanks = {
    0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
    0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF, U' '};

// Continuation bytes have the bit form 10xxxxxx.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point of a well-formed sequence, or U+FFFD for anything else; it only has to
// recognise blanks.
char32_t decode(std::string_view sequence) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1:
      // A stray byte must not stand for its own value: 0x85 and 0xA0 are blanks as code points and
      // would be trimmed.
      return b(0) < 0x80 ? b(0) : 0xFFFD;
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      // EF BB BF gives 0xF000 | 0xEC0 | 0x3F = 0xFEFF, the byte-order mark.
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      // No blank in the table needs four bytes, so longer groups need no decoding.
      return 0xFFFD;
  }
}

bool isBlank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) ||
         std::find(kUnicodeBlanks.begin(), kUnicodeBlanks.end(), c) != kUnicodeBlanks.end();
}

// Start must lie inside the text. The result is at least 1, even on a stray continuation byte, so
// loops built on it always advance.
std::size_t sequenceLength(std::string_view text, std::size_t start) {
  std::size_t end = start + 1;
  while (end < text.size() && isContinuation(text[end])) ++end;
  return end - start;
}

}  // namespace

std::string_view trimText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = sequenceLength(text, 0);
    if (!isBlank(decode(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Walks back from the last byte to the one that begins its group; a blank is then removed
    // whole.
    std::size_t start = text.size() - 1;
    while (start > 0 && isContinuation(text[start])) --start;
    if (!isBlank(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string asciiLowercase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    // A plain range test leaves the bytes of multi-byte characters alone, as they are all 0x80 or
    // above.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// For "a🙂b" and 2 the end moves from 0 to 1 to 5, so the emoji stays whole.
std::string_view firstChars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
    end += sequenceLength(text, end);
  }
  return text.substr(0, end);
}

std::string encodeQueryComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would be invalid for isalnum and would index kHex wrongly.
  // "a b/é" becomes "a+b%2F%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace app
