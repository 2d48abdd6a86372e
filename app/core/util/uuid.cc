/*
 * Turns sixteen bytes from the kernel's random source into UUID text and throws if fewer arrive.
 */
#include "app/core/util/uuid.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace app {

std::string randomUuid() {
  std::array<std::uint8_t, 16> bytes;
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("no random bytes for a UUID");
  }
  // Forces the version digit to 4; the next line sets byte 8's top bits to 10, so 0x7C becomes
  // 0xBC.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace app
