// The media proxy between real clients (curl, the platform's HTTP client) and real servers: the
// project's WebDAV server with a password, which answers in the encrypted form, nginx with its
// DAV modules, which knows nothing of it, and a loopback server that answers as told.

#include "app/features/fileserver/viewers/media_decrypt_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "app/core/webdav/testing/webdav_peers.h"
#include "app/core/webdav/webdav_test_support.h"
#include "platform/http/http_server.h"
#include "tests/support/loopback_http_server.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::http::HttpResponse;
using webdav::testing::basicAuth;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 7 term breaks the 256-byte period of i * 131: byte 0 is 0 but byte 256 is 36. A range
  // served from the wrong offset therefore shows up as different bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 7) & 0xFF);
  return bytes;
}

class MediaProxyTest : public webdav::testing::WebDavFixture {
 protected:
  ~MediaProxyTest() override {
    // Runs before the base fixture is torn down, while finish() can still drive the task. Tests
    // that disposed of the proxy themselves are fine, as a second dispose() finds no server.
    if (proxy_) finish(proxy_->dispose());
  }

  // Replaces any earlier proxy, so a test that starts a second one awaits dispose() on the first
  // beforehand.
  void startProxy(std::map<std::string, std::string> headers) {
    proxy_ = std::make_unique<MediaDecryptProxy>();
    finish(proxy_->start(std::move(headers)));
  }
  std::map<std::string, std::string> ourAuth() const {
    return {{"Authorization", basicAuth(kUser, kPassword)}};
  }
  // Adds no authorization of its own: what a local URL opens is opened by the headers the proxy
  // was started with.
  HttpResponse get(const std::string& url, platform::http::Headers headers = {},
                   std::string method = "GET") {
    return finish(client_.send({.method = method, .url = url, .headers = std::move(headers)}));
  }
  std::string sha256Of(const std::string& command) {
    auto run = runTool(command + " | sha256sum");
    // sha256sum prints 64 hex digits and then a name, which is cut off.
    return run.output.substr(0, 64);
  }

  std::unique_ptr<MediaDecryptProxy> proxy_;
};

TEST_F(MediaProxyTest, AnEncryptedGibibyteComesWholeWithItsOwnHash) {
  startServer();
  {
    // The enclosing scope closes the stream, so the file is fully written before anyone reads it.
    std::ofstream out(fs::path(root_) / "big.bin", std::ios::binary);
    std::string block = pattern(1 << 20);
    for (int i = 0; i < 1024; ++i) {
      // The block's number overwrites its first four bytes, so no two of the 1024 mebibytes are
      // alike and a lost, repeated or swapped one changes the hash.
      std::memcpy(block.data(), &i, sizeof i);
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
  startProxy(ourAuth());
  std::string local = proxy_->localUrlFor(url("/big.bin"));
  // If the proxy were not running it would hand back the remote URL, and the download below would
  // bypass it.
  ASSERT_NE(local, url("/big.bin"));
  // What crosses the network is not the file.
  auto raw = get(url("/big.bin?enc=1"),
                 {{"Range", "bytes=0-99"}, {"Authorization", basicAuth(kUser, kPassword)}});
  EXPECT_EQ(raw.header("X-Skelvan-Enc"), "1");
  // The first 16 bytes are skipped to compare data with data; otherwise the shift alone would make
  // the two differ.
  EXPECT_NE(raw.body.substr(16), readRoot("big.bin").substr(0, 100));

  std::string expected = sha256Of("cat '" + root_ + "/big.bin'");
  // Piped straight into the hash, so the gibibyte is never held in the test's memory.
  EXPECT_EQ(sha256Of("curl -sS --fail '" + local + "'"), expected);
}

TEST_F(MediaProxyTest, RangesAndHeadOfTheEncryptedFormHavePlainPositionsAndLengths) {
  startServer();
  std::string plain = pattern(1'000'000);
  writeFile("v.mp4", plain);
  startProxy(ourAuth());
  std::string local = proxy_->localUrlFor(url("/v.mp4"));

  auto whole = get(local);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-length"), "1000000");
  EXPECT_EQ(whole.body, plain);
  // The mark must not reach the player, whose body is already plain.
  EXPECT_EQ(whole.header("X-Skelvan-Enc"), std::nullopt);

  auto range = get(local, {{"Range", "bytes=100-199"}});
  EXPECT_EQ(range.status, 206);
  // The proxy passes this header on untouched, so the server itself has to count in plain
  // positions. The length below, in contrast, is the proxy's own subtraction.
  EXPECT_EQ(range.header("content-range"), "bytes 100-199/1000000");
  EXPECT_EQ(range.header("content-length"), "100");
  EXPECT_EQ(range.body, plain.substr(100, 100));

  auto beyond = get(local, {{"Range", "bytes=2000000-"}});
  // A refusal by the server keeps its status and its content-range, from which a player learns the
  // real size.
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.header("content-range"), "bytes */1000000");

  auto head = get(local, {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "1000000");
  EXPECT_TRUE(head.body.empty());
  auto curlHead = runTool("curl -sS -I '" + local + "'");
  EXPECT_THAT(curlHead.output, ::testing::HasSubstr("Content-Length: 1000000"));

  // Another password: the server refuses, and its answer reaches the player as it is.
  finish(proxy_->dispose());
  // Any non-empty password gives a cipher, so the encrypted form is still asked for. The 401 comes
  // without the mark and is therefore not decrypted.
  startProxy({{"Authorization", basicAuth(kUser, "wrong")}});
  EXPECT_EQ(get(proxy_->localUrlFor(url("/v.mp4"))).status, 401);
}

TEST_F(MediaProxyTest, NginxAnswersPassByteForByte) {
  webdav_testing::DavPeer nginx(webdav_testing::DavPeerKind::nginx, "u", "p w");
  std::string plain = pattern(300'000);
  std::ofstream(nginx.root() / "clip.webm", std::ios::binary) << plain;
  // The password yields a cipher here too, so "enc=1" is sent. nginx answers without the mark, and
  // the bytes must pass as they are.
  startProxy({{"Authorization", basicAuth("u", "p w")}});
  std::string local = proxy_->localUrlFor(nginx.baseUrl() + "clip.webm");

  auto whole = get(local);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-length"), "300000");
  EXPECT_EQ(whole.body, plain);
  auto range = get(local, {{"Range", "bytes=100-199"}});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.header("content-range"), "bytes 100-199/300000");
  EXPECT_EQ(range.body, plain.substr(100, 100));
  // The id is registered, so this 404 is nginx's own and not the proxy's answer to an unknown id.
  EXPECT_EQ(get(proxy_->localUrlFor(nginx.baseUrl() + "gone.webm")).status, 404);
}

TEST_F(MediaProxyTest, WhatIsForwardedAndWhatComesBack) {
  test_support::LoopbackHttpServer upstream(std::nullopt);
  upstream.setHandler([](const test_support::ReceivedRequest& r) {
    test_support::CannedReply reply{.status = 200, .body = "hello"};
    reply.headers = {{"Content-Type", "text/plain"}, {"Accept-Ranges", "bytes"}, {"ETag", "\"x\""}};
    // Marked as encrypted, yet its ten bytes are fewer than a nonce.
    if (r.target.starts_with("/short")) {
      reply.headers.emplace_back("X-Skelvan-Enc", "1");
      reply.body = "0123456789";
    }
    if (r.target.starts_with("/chunked")) {
      // Replaces the default headers, so this reply has neither a content type nor an ETag. Its
      // chunks of 5 and 6 bytes join to "hello world".
      reply.headers = {{"Transfer-Encoding", "chunked"}};
      reply.body = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    }
    return reply;
  });
  struct Case {
    std::string password;
    std::string path;
    std::string method;
    std::string forwardedTarget;
    std::string forwardedMethod;
    // Nothing here means that the answer must carry no content-length at all.
    std::optional<std::string> length;
    std::string body;
  };
  // An empty password gives no cipher, so the target stays as it was and even a marked reply
  // passes unchanged. With one, "enc=1" is added or replaces "enc=0", and a POST goes out as a
  // GET. The short marked reply has no room for a nonce, so the player gets the status with no
  // length and no body.
  const std::vector<Case> cases = {
      {"secret", "/q?x=1", "GET", "/q?x=1&enc=1", "GET", "5", "hello"},
      {"", "/q?x=1", "GET", "/q?x=1", "GET", "5", "hello"},
      {"secret", "/q?enc=0", "POST", "/q?enc=1", "GET", "5", "hello"},
      {"secret", "/short", "GET", "/short?enc=1", "GET", std::nullopt, ""},
      {"", "/short", "GET", "/short", "GET", "10", "0123456789"},
      {"secret", "/chunked", "GET", "/chunked?enc=1", "GET", std::nullopt, "hello world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " " + c.method + " " + c.path);
    upstream.setBehaviour(c.path == "/chunked" ? test_support::PeerBehaviour::untilClose
                                               : test_support::PeerBehaviour::answer);
    // The header name is in lower case here and capitalised in ourAuth(), which covers both
    // spellings that start() looks up.
    startProxy({{"authorization", basicAuth("me", c.password)}});
    std::string local = proxy_->localUrlFor(upstream.baseUrl() + c.path);
    // All rows share one upstream, so the count is taken first to show that each adds exactly one
    // request.
    auto before = upstream.requests().size();
    auto answer = get(local, {{"Range", "bytes=0-"}, {"X-Other", "1"}}, c.method);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-length"), c.length);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.header("content-type"),
              c.path == "/chunked" ? std::nullopt : std::optional("text/plain"));
    // The upstream sends an ETag with most of these replies, but only the headers the proxy lists
    // by name come through.
    EXPECT_EQ(answer.header("etag"), std::nullopt);
    EXPECT_EQ(answer.header("X-Skelvan-Enc"), std::nullopt);
    auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& forwarded = requests.back();
    EXPECT_EQ(forwarded.target, c.forwardedTarget);
    EXPECT_EQ(forwarded.method, c.forwardedMethod);
    EXPECT_EQ(forwarded.header("range"), "bytes=0-");
    EXPECT_EQ(forwarded.header("x-other"), std::nullopt);
    EXPECT_EQ(forwarded.header("authorization"), basicAuth("me", c.password));
    finish(proxy_->dispose());
  }
}

TEST_F(MediaProxyTest, OnlyRegisteredIdsAddressedToTheProxyItselfAreServed) {
  test_support::LoopbackHttpServer upstream(std::nullopt);
  upstream.setHandler([](const test_support::ReceivedRequest&) {
    return test_support::CannedReply{.status = 200, .body = "ok"};
  });
  MediaDecryptProxy idle;
  // Never started, so it has no port to offer and returns its argument.
  EXPECT_EQ(idle.localUrlFor("http://h/x"), "http://h/x");

  startProxy({});
  std::string local = proxy_->localUrlFor(upstream.baseUrl() + "/a");
  std::string again = proxy_->localUrlFor(upstream.baseUrl() + "/a");
  std::smatch id;
  std::string prefix = "http://127.0.0.1:" + std::to_string(proxy_->port()) + "/m/";
  // Sixteen random bytes make 32 hex digits. Registering the same URL again must give another id.
  ASSERT_TRUE(std::regex_match(local, id, std::regex(prefix + "([0-9a-f]{32})")));
  EXPECT_NE(again, local);
  // Registered like the others, but nothing accepts the connection, so the failure comes before
  // any head is sent and turns into a 502.
  std::string unreachable = proxy_->localUrlFor(
      "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()) + "/x");

  auto status = [this](const std::string& url, const std::string& extra = "") {
    return runTool("curl -s -o /dev/null -w '%{http_code}' " + extra + " '" + url + "'").output;
  };
  struct Case {
    std::string url;
    std::string extra;
    std::string status;
  };
  // Path and query after a known id are ignored. An unknown id, "/m" without an id, and a known id
  // under "/x/" all give 404. A foreign Host gives 421 even when the id is right, and so does
  // "localhost" with the right port, since only the literal address is accepted.
  const std::vector<Case> cases = {
      {local, "", "200"},
      {local + "/more?x=1", "", "200"},
      {prefix + "0", "", "404"},
      {prefix.substr(0, prefix.size() - 1), "", "404"},
      {"http://127.0.0.1:" + std::to_string(proxy_->port()) + "/x/" + id[1].str(), "", "404"},
      {local, "-H 'Host: media.attacker.example'", "421"},
      {local, "-H 'Host: localhost:" + std::to_string(proxy_->port()) + "'", "421"},
      {unreachable, "", "502"},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.url, c.extra), c.status) << c.url << c.extra;
  // Just the two rows with status 200 got this far; the refused ones were answered without
  // contacting the upstream.
  EXPECT_EQ(upstream.requests().size(), 2u);

  // Read before dispose(), after which port() returns 0.
  auto port = proxy_->port();
  finish(proxy_->dispose());
  EXPECT_EQ(proxy_->registered(), 0u);
  EXPECT_FALSE(proxy_->running());
  EXPECT_EQ(proxy_->localUrlFor("http://h/y"), "http://h/y");
  // Exit code 7 is curl's failure to connect, which shows that the socket is closed.
  EXPECT_EQ(runTool("curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/").exitCode,
            7);
}

TEST_F(MediaProxyTest, OnlyABasicHeaderWithAPasswordGivesACipher) {
  auto key = [this](const std::string& secret) {
    // Ciphers are compared by key, so equal keys show that exactly the expected password was taken
    // from the header.
    return finish(FsE2eCrypto::fromSecret(secret))->key();
  };
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> secret;
  };
  // The user name ends at the first colon, so "u:a:b" keeps "a:b". Spaces around the encoded part
  // are dropped. An empty password, a missing colon, bytes that are not UTF-8, broken base64,
  // another scheme and a lower-case "basic" all give no cipher.
  const std::vector<Case> cases = {
      {basicAuth("u", "pass"), "pass"},
      {basicAuth("u", "a:b"), "a:b"},
      {"Basic   " + encodeBase64("u:p") + "  ", "p"},
      {basicAuth("u", "пароль"), "пароль"},
      {basicAuth("u", ""), std::nullopt},
      {"Basic " + encodeBase64("nocolon"), std::nullopt},
      {"Basic " + encodeBase64("u:\xff\xfe"), std::nullopt},
      {"Basic !!!", std::nullopt},
      {"Bearer " + encodeBase64("u:p"), std::nullopt},
      {"basic " + encodeBase64("u:p"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    auto crypto = finish(MediaDecryptProxy::cryptoFromAuth(c.header));
    // Stops the test on a mismatch, so the secret below is read only when there is one.
    ASSERT_EQ(crypto.has_value(), c.secret.has_value());
    if (crypto) EXPECT_EQ(crypto->key(), key(*c.secret));
  }
}

}  // namespace
}  // namespace app
