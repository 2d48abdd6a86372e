/*
 * Decides from the text of an IP address whether it lies outside the refused ranges.
 * isPublicAddress parses it as IPv4 first and then as IPv6, and passes the bytes to the check for
 * that family. Text that neither parse accepts is refused.
 */
#include "app/core/util/public_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace app {

namespace {

bool publicV4(std::uint32_t a) {
  struct Net {
    std::uint32_t base;
    int bits;
  };
  static constexpr Net refused[] = {
      {0x00000000, 8},   // this network, the unspecified address
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // carrier-grade NAT
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local, cloud metadata hosts
      {0xAC100000, 12},  // private
      {0xC0A80000, 16},  // private
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved, broadcast
  };
  return std::none_of(std::begin(refused), std::end(refused), [a](const Net& n) {
    return (a >> (32 - n.bits)) == (n.base >> (32 - n.bits));
  });
}

bool publicV6(const std::array<std::uint8_t, 16>& b) {
  bool firstTenZero = std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; });
  // Refused whole, even if the IPv4 address inside is a public one.
  if (firstTenZero && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0)))
    return false;                                           // mapped, compatible, ::, ::1
  if ((b[0] & 0xFE) == 0xFC) return false;                  // unique local
  // The mask keeps the top two bits of the second byte, so this covers fe80 to febf.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;  // site-local, long deprecated
  if (b[0] == 0xFF) return false;                           // multicast
  return true;
}

}  // namespace

bool isPublicAddress(std::string_view address) {
  std::string text(address);
  if (auto zone = text.find('%'); zone != std::string::npos) return false;
  std::uint8_t bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    return publicV4(std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                    std::uint32_t(bytes[2]) << 8 | bytes[3]);
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    std::array<std::uint8_t, 16> b;
    std::copy(bytes, bytes + 16, b.begin());
    return publicV6(b);
  }
  return false;
}

}  // namespace app
