/*
 * Builds URL text with embedded credentials, draws random passwords and formats byte counts.
 * linkWithCredentials runs both credentials through encodeUriComponent, so a ":" , "/" or "@"
 * inside them cannot be read as URL punctuation. generateFsPassword takes its random source as a
 * parameter, and secureDrawBelow has the signature it expects.
 */
#include "app/features/fileserver/connection_links.h"

#include <sys/random.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace app {

std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kMarks = "-_.!~*'()";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                kMarks.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string linkWithCredentials(std::string_view url, std::string_view user,
                                std::string_view password) {
  auto scheme = url.find("://");
  // Without "://" there is no place to insert credentials, so the text comes back unchanged.
  if (scheme == std::string_view::npos) return std::string(url);
  scheme += 3;
  return std::string(url.substr(0, scheme)) + encodeUriComponent(user) + ":" +
         encodeUriComponent(password) + "@" + std::string(url.substr(scheme));
}

std::string generateFsPassword(const std::function<std::int64_t(std::int64_t)>& drawBelow) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Each draw must lie in 0..55, because the alphabet has 56 characters and the index is not
    // checked.
    out += kAlphabet[static_cast<std::size_t>(drawBelow(std::int64_t(kAlphabet.size())))];
  }
  return out;
}

std::int64_t secureDrawBelow(std::int64_t bound) {
  // Rejection keeps every value equally likely.
  const std::uint64_t span = static_cast<std::uint64_t>(bound);
  // The limit is a multiple of span, so each remainder has equally many values below it; the tail
  // above is redrawn. The bound must be positive, since zero would divide by zero.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  for (;;) {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
      throw std::runtime_error("no secure random source");
    }
    if (value < limit) return static_cast<std::int64_t>(value % span);
  }
}

std::string formatTrashSize(std::int64_t bytes) {
  if (bytes <= 0) return "0";
  static constexpr std::array<const char*, 4> kUnits = {"Б", "КБ", "МБ", "ГБ"};
  double size = static_cast<double>(bytes);
  std::size_t divisions = 0;
  // Stopping after three divisions keeps the index inside kUnits. 1536 becomes "1.5 КБ", 10240 "10
  // КБ".
  while (size >= 1024 && divisions < 3) {
    size /= 1024;
    ++divisions;
  }
  char number[64];
  if (divisions > 0 && size < 10) {
    std::snprintf(number, sizeof number, "%.1f", size);
  } else {
    std::snprintf(number, sizeof number, "%.0f", std::round(size));
  }
  return std::string(number) + " " + kUnits[divisions];
}

}  // namespace app
