/*
 * Encrypts and decrypts byte strings and chunk streams with AES-256-CTR, using a key that HKDF
 * derives from a secret. An Encryptor holds the OpenSSL context and its nonce; a Decryptor first
 * collects the nonce from its input and then runs an Encryptor under the same key. The stream
 * functions wrap either one in shared state together with the input source, and each call pulls
 * input until there is something to give.
 */
#include "app/core/fileserver/fs_e2e_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <utility>

namespace app {

namespace {

// Both strings enter the key derivation: changing either gives another key for the same secret,
// and data encrypted before can no longer be read.
constexpr std::string_view kSalt = "qorlet-bx-k7m4";
constexpr std::string_view kInfo = "tumbra-kq9-w3x";

[[noreturn]] void cryptoFailure(const char* what) {
  throw std::runtime_error(std::string("file cipher: ") + what);
}

// Fetched once: fetching per stream costs a provider look-up each time.
EVP_CIPHER* aes256Ctr() {
  // The initialiser runs once even with several threads. If it throws, the variable stays
  // uninitialised and the next call tries again. The cipher is kept for the life of the process.
  static EVP_CIPHER* cipher = [] {
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    if (!fetched) cryptoFailure("AES-256-CTR unavailable");
    return fetched;
  }();
  return cipher;
}

FsE2eCrypto::Key deriveKey(std::string_view secret) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) cryptoFailure("HKDF unavailable");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the KDF, so ours can go before the derivation.
  EVP_KDF_free(kdf);
  if (!ctx) cryptoFailure("HKDF context");
  // The parameter constructor takes a non-const char*, hence the local array; a length of 0 makes
  // it measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_KDF_PARAM_SALT, const_cast<char*>(kSalt.data()), kSalt.size()),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_KDF_PARAM_INFO, const_cast<char*>(kInfo.data()), kInfo.size()),
                         OSSL_PARAM_construct_end()};
  FsE2eCrypto::Key key;
  int ok = EVP_KDF_derive(ctx, key.data(), key.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) cryptoFailure("key derivation");
  return key;
}

// Counter mode must not use a nonce twice under one key: two contents would share a key stream,
// and their XOR would show. So a failed random source throws instead of going on.
std::string freshNonce() {
  std::string nonce(FsE2eCrypto::nonceLength, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(nonce.size())) != 1) {
    cryptoFailure("no secure random bytes");
  }
  return nonce;
}

}  // namespace

struct FsE2eCrypto::Encryptor::Cipher {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Accepts null, so a failed allocation can be left for the Encryptor constructor to report.
  ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
};

FsE2eCrypto::Encryptor::Encryptor(const Key& key, std::string nonce)
    : nonce_(std::move(nonce)), cipher_(std::make_unique<Cipher>()) {
  if (!cipher_->ctx ||
      EVP_EncryptInit_ex2(cipher_->ctx, aes256Ctr(), key.data(),
                          reinterpret_cast<const unsigned char*>(nonce_.data()), nullptr) != 1) {
    cryptoFailure("cipher set-up");
  }
}

// Defaulted here and not in the header, because unique_ptr needs the complete Cipher type to
// destroy it.
FsE2eCrypto::Encryptor::Encryptor(Encryptor&&) noexcept = default;
FsE2eCrypto::Encryptor& FsE2eCrypto::Encryptor::operator=(Encryptor&&) noexcept = default;
FsE2eCrypto::Encryptor::~Encryptor() = default;

std::string FsE2eCrypto::Encryptor::update(std::string_view plain) {
  std::string out(plain.size(), '\0');
  // EVP takes int lengths: feed huge inputs in pieces.
  constexpr std::size_t kPiece = 1 << 30;
  // An input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. The context keeps its position in
  // the key stream, so the cuts leave no trace in the output.
  for (std::size_t done = 0; done < plain.size(); done += kPiece) {
    int n = int(std::min(kPiece, plain.size() - done));
    int written = 0;
    if (EVP_EncryptUpdate(cipher_->ctx, reinterpret_cast<unsigned char*>(out.data() + done),
                          &written, reinterpret_cast<const unsigned char*>(plain.data() + done),
                          n) != 1 ||
        written != n) {
      cryptoFailure("encryption");
    }
  }
  return out;
}

std::string FsE2eCrypto::Encryptor::finish() {
  // Counter mode holds no partial block back, so written stays 0 here and the result is empty.
  unsigned char tail[32];
  int written = 0;
  if (EVP_EncryptFinal_ex(cipher_->ctx, tail, &written) != 1) cryptoFailure("cipher end");
  return std::string(reinterpret_cast<char*>(tail), std::size_t(written));
}

std::string FsE2eCrypto::Decryptor::update(std::string_view input) {
  if (!cipher_) {
    // Chunks of 10 and 10 bytes: the first gives 10 to the nonce, the second gives 6, and its last
    // 4 go to the cipher as ciphertext.
    std::size_t take = std::min(input.size(), nonceLength - nonce_.size());
    nonce_.append(input.substr(0, take));
    input.remove_prefix(take);
    if (nonce_.size() < nonceLength) return {};
    cipher_.emplace(Encryptor(key_, nonce_));
  }
  return cipher_->update(input);
}

// Without a cipher the nonce never became complete, so there is nothing to end.
std::string FsE2eCrypto::Decryptor::finish() { return cipher_ ? cipher_->finish() : std::string(); }

ui::Task<std::optional<FsE2eCrypto>> FsE2eCrypto::fromSecret(std::string secret) {
  if (secret.empty()) co_return std::nullopt;
  co_return FsE2eCrypto(deriveKey(secret));
}

FsE2eCrypto::Encryptor FsE2eCrypto::encryptor() const { return Encryptor(key_, freshNonce()); }

FsE2eCrypto::Decryptor FsE2eCrypto::decryptor() const { return Decryptor(key_); }

namespace {

struct EncryptState {
  ByteChunks input;
  FsE2eCrypto::Encryptor cipher;
  bool nonceSent = false;
  // Set once the input has reported its end, so later calls return nothing without asking the
  // source again.
  bool ended = false;
};

struct DecryptState {
  ByteChunks input;
  FsE2eCrypto::Decryptor cipher;
  bool ended = false;
};

// Pulls input until a non-empty output or the end; `finish` gives what the cipher holds back.
template <class State>
ui::Task<std::optional<std::string>> pullThrough(std::shared_ptr<State> state) {
  while (!state->ended) {
    auto chunk = co_await state->input();
    if (!chunk) {
      state->ended = true;
      auto tail = state->cipher.finish();
      if (!tail.empty()) co_return tail;
      break;
    }
    auto out = state->cipher.update(*chunk);
    // An empty output, from an empty chunk or one used up by the nonce, must not be passed on; the
    // loop pulls another instead.
    if (!out.empty()) co_return out;
  }
  co_return std::nullopt;
}

ui::Task<std::optional<std::string>> nextEncrypted(std::shared_ptr<EncryptState> state) {
  if (!state->nonceSent) {
    // The first call gives the nonce without touching the input, so even an empty input yields one
    // chunk.
    state->nonceSent = true;
    co_return state->cipher.nonce();
  }
  co_return co_await pullThrough(state);
}

}  // namespace

ByteChunks FsE2eCrypto::encryptStream(ByteChunks input) const {
  auto state = std::make_shared<EncryptState>(EncryptState{std::move(input), encryptor()});
  // Copies of the returned function share one state and advance the same stream; each task also
  // holds the state, so it outlives the function if need be.
  return [state] { return nextEncrypted(state); };
}

ByteChunks FsE2eCrypto::decryptStream(ByteChunks input) const {
  auto state = std::make_shared<DecryptState>(DecryptState{std::move(input), decryptor()});
  return [state] { return pullThrough(state); };
}

ui::Task<std::string> FsE2eCrypto::encryptBytes(std::string plain) const {
  auto cipher = encryptor();
  std::string out = cipher.nonce();
  out += cipher.update(plain);
  out += cipher.finish();
  co_return out;
}

}  // namespace app
