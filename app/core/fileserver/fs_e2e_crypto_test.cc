/*
 * Checks the file cipher against independent references and under awkward chunking. The openssl
 * command line confirms the derived key and the encrypted form, and a key stream built from
 * AES-ECB confirms the counter's carry. The remaining tests feed whole and cut inputs through
 * decryptors and streams and compare the result with the original content. The fixture runs the
 * coroutines to completion on its loop, and random data comes from fixed seeds, so a failure can
 * be repeated.
 */
#include "app/core/fileserver/fs_e2e_crypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "app/core/fileserver/fileserver_test_support.h"

namespace app {
namespace {

using testing::TempFolder;

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned, so that a byte such as 0xAF gives the indexes 10 and 15; a negative char would index
  // outside the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = char(rng());
  return out;
}

class FsE2eCryptoTest : public ::testing::Test {
 protected:
  FsE2eCrypto make(const std::string& secret) {
    auto crypto = testing::finish(loop_, FsE2eCrypto::fromSecret(secret));
    // Throws because gtest's ASSERT macros cannot be used in a function that returns a value.
    if (!crypto) throw std::logic_error("no cipher");
    return *crypto;
  }
  ui::Loop loop_{ui::LoopClock::virtualTime};
};

TEST_F(FsE2eCryptoTest, KeyIsTheHkdfOfThePasswordOnEveryDevice) {
  EXPECT_FALSE(testing::finish(loop_, FsE2eCrypto::fromSecret("")));
  // The key as the openssl tool derives it, independently of our code.
  auto cli = testing::runCommand({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256",
                                  "-kdfopt", "key:hunter2 пароль", "-kdfopt", "salt:qorlet-bx-k7m4",
                                  "-kdfopt", "info:tumbra-kq9-w3x", "HKDF"});
  ASSERT_EQ(cli.status, 0);
  std::string expected;
  // The tool prints upper-case pairs with colons between them; keeping only the hex digits, in
  // lower case, matches what hex() gives.
  for (char c : cli.output) {
    if (std::isxdigit(static_cast<unsigned char>(c))) expected += char(std::tolower(c));
  }
  auto a = make("hunter2 пароль");
  auto b = make("hunter2 пароль");
  std::string key(a.key().begin(), a.key().end());
  EXPECT_EQ(hex(key), expected);
  EXPECT_EQ(a.key(), b.key());
  EXPECT_NE(make("hunter3").key(), a.key());
}

TEST_F(FsE2eCryptoTest, OpensslDecryptsWithTheKeyAndTheNonceAsIv) {
  TempFolder dir;
  auto crypto = make("secret");
  std::string keyHex = hex(std::string(crypto.key().begin(), crypto.key().end()));
  // The sizes lie around the 16-byte block: none, part of one, exactly one, one and a byte. The
  // largest leaves 3 bytes over after 62500 blocks.
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 4096u, 1000003u}) {
    SCOPED_TRACE(size);
    auto plain = randomBytes(size, unsigned(size));
    auto sealed = testing::finish(loop_, crypto.encryptBytes(plain));
    ASSERT_EQ(sealed.size(), size + FsE2eCrypto::nonceLength);
    auto opened = testing::runCommand(
        {"openssl", "enc", "-d", "-aes-256-ctr", "-K", keyHex, "-iv", hex(sealed.substr(0, 16))},
        sealed.substr(16));
    ASSERT_EQ(opened.status, 0);
    EXPECT_TRUE(opened.output == plain);
  }
}

// The key stream of AES-CTR computed block by block with AES-ECB: the counter is the whole
// 16-byte nonce as one big-endian number, so an all-ones nonce wraps to zero.
TEST_F(FsE2eCryptoTest, CounterCarriesThroughAllSixteenBytes) {
  auto crypto = make("carry");
  std::string nonce(16, '\xff');
  // The all-ones start, then the two values after it: adding 1 wraps to zero, and adding 1 again
  // gives one. A counter that carried through only its low bytes would differ from the second
  // block on.
  std::vector<std::string> counters = {nonce, std::string(16, '\0'),
                                       std::string(15, '\0') + '\x01'};
  std::string keyStream;
  EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_EncryptInit_ex(ecb, EVP_aes_256_ecb(), nullptr, crypto.key().data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ecb, 0);
  for (auto& counter : counters) {
    unsigned char block[16];
    int n = 0;
    ASSERT_EQ(
        EVP_EncryptUpdate(ecb, block, &n, reinterpret_cast<unsigned char*>(counter.data()), 16), 1);
    keyStream.append(reinterpret_cast<char*>(block), 16);
  }
  EVP_CIPHER_CTX_free(ecb);
  // Decrypting zeros gives the key stream itself.
  auto decryptor = crypto.decryptor();
  std::string out = decryptor.update(nonce);
  // Three blocks of 16 bytes, one for each counter above; XOR with zero leaves the key stream as
  // it is.
  out += decryptor.update(std::string(48, '\0'));
  out += decryptor.finish();
  EXPECT_EQ(hex(out), hex(keyStream));
}

TEST_F(FsE2eCryptoTest, DecryptorGathersTheNonceAcrossChunks) {
  auto crypto = make("pw");
  auto sealed = testing::finish(loop_, crypto.encryptBytes("the content"));
  struct Case {
    std::vector<std::size_t> cuts;  // chunk sizes; the rest of the input follows as one chunk
    std::size_t take;               // how much of the input is fed at all
    std::string expected;
  };
  // The sealed form is 16 + 11 = 27 bytes. The first two cases stop one byte short of the full
  // nonce and right at its end. In the case of six threes, the sixth chunk starts at byte 15, so
  // it gives 1 byte to the nonce and 2 to the ciphertext; the 17 puts the whole nonce and one
  // ciphertext byte in one chunk.
  const Case cases[] = {
      {{}, 15, ""},
      {{}, 16, ""},
      {{10, 6}, sealed.size(), "the content"},
      {{3, 3, 3, 3, 3, 3}, sealed.size(), "the content"},
      {{17}, sealed.size(), "the content"},
  };
  for (const auto& c : cases) {
    auto decryptor = crypto.decryptor();
    std::string input = sealed.substr(0, c.take);
    std::string out;
    std::size_t at = 0;
    for (auto cut : c.cuts) {
      out += decryptor.update(input.substr(at, cut));
      at += cut;
    }
    // substr throws for a start beyond the end, hence the clamp.
    out += decryptor.update(input.substr(std::min(at, input.size())));
    out += decryptor.finish();
    EXPECT_EQ(out, c.expected) << c.take << " bytes in " << c.cuts.size() << " cuts";
  }
  // The empty content is the nonce alone.
  auto empty = testing::finish(loop_, crypto.encryptBytes(""));
  EXPECT_EQ(empty.size(), 16u);
  auto decryptor = crypto.decryptor();
  EXPECT_EQ(decryptor.update(empty) + decryptor.finish(), "");
}

TEST_F(FsE2eCryptoTest, EachEncryptionHasItsOwnNonce) {
  auto crypto = make("pw");
  auto first = testing::finish(loop_, crypto.encryptBytes("same"));
  auto second = testing::finish(loop_, crypto.encryptBytes("same"));
  EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
  EXPECT_NE(first, second);
  for (auto& sealed : {first, second}) {
    auto decryptor = crypto.decryptor();
    // update() alone gives the whole content, as counter mode holds nothing back.
    EXPECT_EQ(decryptor.update(sealed), "same");
  }
  // Another device with the same password reads it; one with another password does not.
  auto other = make("pw").decryptor();
  EXPECT_EQ(other.update(first), "same");
  auto wrong = make("pw2").decryptor();
  // The form has no tag, so a wrong key raises no error and shows only as different bytes.
  EXPECT_NE(wrong.update(first), "same");
}

ByteChunks chunksOf(std::vector<std::string> chunks) {
  // The position lives in shared state, so it survives between calls and in copies of the
  // function; at the end it stays put, and further calls keep returning nothing.
  auto state =
      std::make_shared<std::pair<std::vector<std::string>, std::size_t>>(std::move(chunks), 0);
  return [state]() -> ui::Task<std::optional<std::string>> {
    auto& [all, next] = *state;
    if (next == all.size()) co_return std::nullopt;
    co_return all[next++];
  };
}

// Takes the source by value, so it stays alive in the coroutine while its tasks run.
ui::Task<std::vector<std::string>> drain(ByteChunks source) {
  std::vector<std::string> out;
  while (auto chunk = co_await source()) out.push_back(*chunk);
  co_return out;
}

TEST_F(FsE2eCryptoTest, StreamsPassChunksOfAnySizeThrough) {
  auto crypto = make("stream");
  auto plain = randomBytes(100000, 7);
  std::mt19937 rng(3);
  std::vector<std::string> input;
  for (std::size_t at = 0; at < plain.size();) {
    // A draw of 0 adds an empty chunk and leaves the position unchanged; the loop goes on with the
    // next draw.
    std::size_t n = std::min<std::size_t>(rng() % 5000, plain.size() - at);  // empty ones too
    input.push_back(plain.substr(at, n));
    at += n;
  }
  auto sealedChunks = testing::finish(loop_, drain(crypto.encryptStream(chunksOf(input))));
  ASSERT_FALSE(sealedChunks.empty());
  EXPECT_EQ(sealedChunks.front().size(), 16u) << "the nonce comes as a chunk of its own";
  std::string sealed;
  for (auto& chunk : sealedChunks) {
    // The empty input chunks must have been swallowed, not passed on as empty ciphertext.
    EXPECT_FALSE(chunk.empty());
    sealed += chunk;
  }
  ASSERT_EQ(sealed.size(), plain.size() + 16);

  // Decrypt in other cuts, the nonce split among them.
  std::vector<std::string> recut;
  for (std::size_t at = 0; at < sealed.size();) {
    // At least 1, so each piece moves the position forward.
    std::size_t n = std::min<std::size_t>(1 + rng() % 7000, sealed.size() - at);
    recut.push_back(sealed.substr(at, n));
    at += n;
  }
  // Puts the first 9 bytes in front as chunks of 5 and 4, so the nonce needs a third chunk for its
  // last 7 bytes.
  recut.insert(recut.begin(), {sealed.substr(0, 5), sealed.substr(5, 4)});
  // The former first chunk is now at index 2 and loses the 9 bytes already given. substr throws if
  // it is shorter than that, so its length, set by the seed and the draws before it, matters.
  recut[2] = recut[2].substr(9);
  std::string opened;
  for (auto& chunk : testing::finish(loop_, drain(crypto.decryptStream(chunksOf(recut))))) {
    EXPECT_FALSE(chunk.empty());
    opened += chunk;
  }
  EXPECT_TRUE(opened == plain);

  // A cut-off nonce decrypts to nothing, without an error.
  EXPECT_TRUE(testing::finish(loop_, drain(crypto.decryptStream(chunksOf({sealed.substr(0, 15)}))))
                  .empty());
}

}  // namespace
}  // namespace app
