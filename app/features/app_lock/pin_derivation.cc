/*
 * Derives PIN hashes and salts with OpenSSL, and converts the scrypt cost to and from the text
 * stored beside a hash. The same cost, salt and PIN give the same hash, so a check derives again
 * from the recorded values and compares with sameHash(). Unusable cost text yields nullopt, while
 * a failure inside OpenSSL throws.
 */
#include "app/features/app_lock/pin_derivation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>

#include "app/core/fileserver/content_hash.h"

namespace app {

namespace {

constexpr std::uint64_t kMaxMemory = 256ull << 20;

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// "<name>=<digits>" at the front of `rest`, followed by `end`; moves past it.
template <class T>
bool takeNumber(std::string_view& rest, std::string_view name, std::string_view end, T& value) {
  if (!rest.starts_with(name)) return false;
  rest.remove_prefix(name.size());
  auto stop = end.empty() ? rest.size() : rest.find(end);
  // A leading zero is refused, which rules out 0 itself and a second spelling such as "08" for 8.
  // With "1024,r=8" and "," as the end, stop is 4 and `rest` moves on to "r=8". On failure `rest`
  // may already have moved, so the caller has to give up on the text.
  if (stop == std::string_view::npos || stop == 0 || rest[0] == '0') return false;
  auto digits = rest.substr(0, stop);
  auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || ptr != digits.data() + digits.size()) return false;
  rest.remove_prefix(stop + end.size());
  return true;
}

}  // namespace

std::string PinKdf::text() const {
  return "scrypt:N=" + std::to_string(n) + ",r=" + std::to_string(r) + ",p=" + std::to_string(p);
}

std::optional<PinKdf> PinKdf::parse(std::string_view text) {
  PinKdf kdf;
  if (!text.starts_with("scrypt:")) return std::nullopt;
  text.remove_prefix(7);
  if (!takeNumber(text, "N=", ",", kdf.n) || !takeNumber(text, "r=", ",", kdf.r) ||
      !takeNumber(text, "p=", "", kdf.p) || !text.empty()) {
    return std::nullopt;
  }
  // A power of two has a single bit set, so 1024 & 1023 is 0, while 1000 & 999 leaves 992. scrypt
  // requires such an N above 1.
  bool powerOfTwo = kdf.n >= 2 && (kdf.n & (kdf.n - 1)) == 0;
  // A record someone edited must not make a check take minutes or all memory.
  if (!powerOfTwo || kdf.r > 32 || kdf.p > 16 || 128 * kdf.n * kdf.r > kMaxMemory) {
    return std::nullopt;
  }
  return kdf;
}

std::string derivePinHash(const std::optional<PinKdf>& kdf, std::string_view salt,
                          std::string_view pin) {
  if (!kdf) return sha256Hex(std::string(salt) + ":" + std::string(pin));
  std::array<unsigned char, 32> key{};
  // OpenSSL counts some buffers on top of 128 * N * r, so a cost that just meets kMaxMemory needs
  // a higher limit here or the call would fail.
  if (EVP_PBE_scrypt(pin.data(), pin.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), kdf->n, kdf->r, kdf->p, 2 * kMaxMemory, key.data(),
                     key.size()) != 1) {
    throw std::runtime_error("scrypt failed");
  }
  auto out = hex(key.data(), key.size());
  // Wipes the raw key from the stack; unlike a plain memset, this call is not optimised away.
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

std::string newPinSalt() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return hex(bytes.data(), bytes.size());
}

bool sameHash(std::string_view a, std::string_view b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace app
