#pragma once

// End-to-end cipher of file contents between the devices of one account: AES-256 in counter
// mode under a key derived from the file-server password. Encrypted form: a 16-byte nonce,
// then the ciphertext, as long as the content; no header, no tag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/loop/task.h"

namespace app {

// A source of byte chunks: each call gives the next chunk, or nothing at the end.
using ByteChunks = std::function<ui::Task<std::optional<std::string>>()>;

class FsE2eCrypto {
 public:
  static constexpr std::size_t nonceLength = 16;
  static constexpr std::size_t keyLength = 32;
  using Key = std::array<std::uint8_t, keyLength>;

  // Nothing for an empty secret; the same secret gives the same key on every device.
  static ui::Task<std::optional<FsE2eCrypto>> fromSecret(std::string secret);

  explicit FsE2eCrypto(const Key& key) : key_(key) {}
  const Key& key() const { return key_; }

  // The cipher state of one stream. Chunks may have any size: the key stream runs on across
  // them, and every output is as long as its input.
  class Encryptor {
   public:
    // The stream's nonce, to be sent before the first ciphertext.
    const std::string& nonce() const { return nonce_; }
    std::string update(std::string_view plain);
    std::string finish();

    Encryptor(Encryptor&&) noexcept;
    Encryptor& operator=(Encryptor&&) noexcept;
    ~Encryptor();

   private:
    friend class FsE2eCrypto;
    struct Cipher;
    Encryptor(const Key& key, std::string nonce);
    std::string nonce_;
    std::unique_ptr<Cipher> cipher_;
  };

  // Takes the encrypted form in chunks of any sizes; gathers the nonce first. An input that
  // ends inside the nonce gives no output and no error.
  class Decryptor {
   public:
    std::string update(std::string_view input);
    std::string finish();

   private:
    friend class FsE2eCrypto;
    explicit Decryptor(const Key& key) : key_(key) {}
    Key key_;
    std::string nonce_;
    std::optional<Encryptor> cipher_;  // counter mode decrypts by encrypting
  };

  // Each encryptor draws a fresh nonce.
  Encryptor encryptor() const;
  Decryptor decryptor() const;

  // The nonce as a chunk of its own, then the non-empty ciphertext of every input chunk.
  ByteChunks encryptStream(ByteChunks input) const;
  // The plain content of an encrypted form, in the non-empty pieces that arrive.
  ByteChunks decryptStream(ByteChunks input) const;
  // The nonce followed by the ciphertext.
  ui::Task<std::string> encryptBytes(std::string plain) const;

 private:
  Key key_;
};

}  // namespace app
