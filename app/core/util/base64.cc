#include "app/core/util/base64.h"

#include <openssl/evp.h>

namespace app {

std::string encodeBase64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t written = 0;
  // In pieces of a multiple of three bytes: the encoder counts in int.
  constexpr std::size_t kPiece = std::size_t(3) << 24;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::string_view piece = bytes.substr(at, kPiece);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written),
        reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size())));
  }
  out.resize(written);
  return out;
}

}  // namespace app
