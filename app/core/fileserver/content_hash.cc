/*
 * Computes SHA-256 digests through OpenSSL, from memory or from a file read in chunks. Both paths
 * create a context, feed it bytes and finish in hexDigest. On failure the memory variant returns
 * an empty string, the file variant no value.
 */
#include "app/core/fileserver/content_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace app {

namespace {

// Fetched once and kept for the life of the process; a failed fetch leaves null, which newDigest
// checks.
const EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest newDigest() {
  Digest ctx(EVP_MD_CTX_new());
  if (!ctx || !sha256() || EVP_DigestInit_ex2(ctx.get(), sha256(), nullptr) != 1) return nullptr;
  return ctx;
}

std::optional<std::string> hexDigest(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return std::nullopt;
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    // High half first: the byte 0xAF becomes "af".
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  auto ctx = newDigest();
  if (!ctx || EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return {};
  return hexDigest(ctx.get()).value_or("");
}

std::optional<std::string> sha256OfFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto ctx = newDigest();
  // One buffer per thread: small files are hashed in a row on the loop, large ones on workers.
  thread_local std::vector<char> buffer(1 << 20);
  bool ok = ctx != nullptr;
  while (ok) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // Zero means end of file and leaves ok true. Leaving by break rather than return lets the
    // descriptor be closed on every outcome.
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buffer.data(), std::size_t(n)) == 1;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return hexDigest(ctx.get());
}

}  // namespace app
