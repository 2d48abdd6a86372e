/*
 * Decodes, checks and writes UTF-8 one character at a time. The validity check steps through the
 * text by the lengths the decoder returns, so both accept exactly the same sequences.
 */
#include "app/core/util/utf8.h"

namespace app {

// The position must lie inside the text. The lead byte sets the length, the first bits of the code
// point and the smallest value that needs that length.
std::optional<Utf8Char> utf8CharAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t min;
  char32_t cp;
  if (lead < 0x80) {
    return Utf8Char{lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    // A continuation byte, or a lead of 0xF8 and above, cannot begin a character.
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms such as C0 80, which decodes to 0 below its minimum of 0x80, and also
  // surrogates and values past U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, length};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto c = utf8CharAt(text, at);
    if (!c) return false;
    at += c->length;
  }
  return true;
}

// Does not check c; the caller must pass a valid code point.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // Indexed by length. U+20AC takes three bytes: 0xE0 | 2 is E2, then the loop adds 82 and AC.
  out += static_cast<char>(kLead[length] | (c >> (6 * (length - 1))));
  for (int k = length - 2; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
}

}  // namespace app
