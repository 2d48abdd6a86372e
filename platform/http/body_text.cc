/*
 * Turns the raw bytes of a reply into UTF-8 text. The charset parameter is first picked out of the
 * Content-Type header; it then selects either a copy that validates each UTF-8 sequence or a
 * widening of single bytes to code points. Both paths share appendCodePoint for what they can't
 * copy as it is.
 */
#include "platform/http/body_text.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::http {
namespace {

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string charsetOf(std::string_view contentType) {
  while (!contentType.empty()) {
    auto end = contentType.find(';');
    auto parameter = trimmed(contentType.substr(0, end));
    contentType = end == std::string_view::npos ? "" : contentType.substr(end + 1);
    auto equals = parameter.find('=');
    // The media type itself, such as text/plain, has no '=' and is passed over here.
    if (equals == std::string_view::npos) continue;
    if (lowered(trimmed(parameter.substr(0, equals))) != "charset") continue;
    auto value = trimmed(parameter.substr(equals + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return lowered(value);
  }
  return {};
}

// Expects a code point up to 0x10FFFF. For 0xE9 (é), 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void appendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t sequenceLength(std::string_view bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    // A stray continuation byte, C0 or C1 (which could only start overlong forms), or F5 and up.
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text gives 0 without a read
  // past it.
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string fromUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = sequenceLength(bytes);
    if (length == 0) {
      appendCodePoint(out, U'\uFFFD');
      // Decoding resumes at the very next byte: a cut-off E2 82 gives two U+FFFD, as 82 alone is
      // malformed as well.
      length = 1;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string fromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char byte : bytes) appendCodePoint(out, byte);
  return out;
}

}  // namespace

std::string bodyText(const HttpResponse& response) {
  // The header value is a temporary that lives until the end of this statement; charsetOf returns
  // a string of its own.
  std::string charset = charsetOf(response.header("Content-Type").value_or(""));
  if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii") {
    return fromUtf8(response.body);
  }
  return fromLatin1(response.body);
}

}  // namespace platform::http
