#pragma once

// How a PIN becomes the hash kept in the lock record. New records use scrypt, slow enough that
// trying every short PIN takes days; records written before it carry no "kdf" and keep the one
// SHA-256 of salt, ":" and PIN, checked only to move them over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct PinKdf {
  std::uint64_t n = 0;
  std::uint32_t r = 0;
  std::uint32_t p = 0;

  // "scrypt:N=65536,r=8,p=1"
  std::string text() const;
  // Nothing for a text this code would not write, or for a cost beyond what a check may take.
  static std::optional<PinKdf> parse(std::string_view text);
  bool operator==(const PinKdf&) const = default;
};

// About a quarter of a second on one core here (bench/app_lock_bench.cc).
inline constexpr PinKdf kPinKdf{.n = 1 << 16, .r = 8, .p = 1};

// 64 lower-case hexadecimal digits. Without a kdf, the old SHA-256 form. Blocking: call it off
// the loop.
std::string derivePinHash(const std::optional<PinKdf>& kdf, std::string_view salt,
                          std::string_view pin);

// 32 lower-case hexadecimal digits of fresh random bytes.
std::string newPinSalt();

// Compares without leaking where two texts differ.
bool sameHash(std::string_view a, std::string_view b);

}  // namespace app
