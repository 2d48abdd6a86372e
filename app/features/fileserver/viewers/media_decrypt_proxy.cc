/*
 * Answers a player's request on a loopback port by fetching the registered remote file and
 * streaming the reply back, decrypted when the remote marks it as encrypted. handle() checks the
 * Host header and turns the id in the path into a remote URL; forward() builds the outgoing
 * request, and open() picks one of two Upstream kinds by the URL's scheme. Either kind gives the
 * head first, then body pieces until an empty optional. start() has to finish before localUrlFor()
 * gives local URLs, and dispose() empties the table of ids.
 */
#include "app/features/fileserver/viewers/media_decrypt_proxy.h"

#include <openssl/rand.h>

#include <charconv>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/util/file_kinds.h"
#include "app/core/webdav/dav_auth.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "platform/http/http_client.h"
#include "platform/http/http_server.h"
#include "platform/http/http_stream.h"
#include "ui/loop/future.h"

namespace app {

namespace http = platform::http;

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 20s;

// 128 random bits in hex: a local URL cannot be guessed by another process.
std::string newId() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 only on success; throwing here keeps a predictable id from ever being
  // handed out.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first, so 0x3f becomes "3f" and 16 bytes become 32 digits.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

// "/m/<id>" and anything after it; empty for every other path.
std::string idOfTarget(std::string_view target) {
  // "/m/ab/more?x=1" is cut to "/m/ab/more", then "m/ab/more", and gives "ab". Without a '?'
  // find() returns npos and substr() keeps the whole target.
  target = target.substr(0, target.find('?'));
  if (target.starts_with('/')) target.remove_prefix(1);
  auto slash = target.find('/');
  if (slash == std::string_view::npos || target.substr(0, slash) != "m") return {};
  std::string_view rest = target.substr(slash + 1);
  return std::string(rest.substr(0, rest.find('/')));
}

std::optional<std::uint64_t> lengthOf(const http::HttpResponse& head) {
  auto text = head.header("content-length");
  if (!text) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), n);
  // The whole text must be one number that fits 64 bits: "12, 12", " 12", an empty value and an
  // overflow all count as no length.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

ui::Task<void> answerEmpty(http::ServerExchange& exchange, int status) {
  return exchange.respond(status, http::ServerHeaders());
}

// The reply body of one forwarded request, piece by piece, for either kind of upstream.
class Upstream {
 public:
  virtual ~Upstream() = default;
  virtual ui::Task<http::HttpResponse> head() = 0;
  // An empty optional ends the body and a failed exchange throws, so a caller can tell a complete
  // body from a broken one.
  virtual ui::Task<std::optional<std::string>> next() = 0;
  virtual void abort() = 0;
};

// Plain HTTP: the body is pulled as the player takes it, so a slow player holds the server
// back and memory stays at a piece or two.
class StreamUpstream : public Upstream {
 public:
  explicit StreamUpstream(std::shared_ptr<http::HttpStreamExchange> exchange)
      : exchange_(std::move(exchange)) {}
  ui::Task<http::HttpResponse> head() override { return exchange_->readHead(); }
  ui::Task<std::optional<std::string>> next() override { return exchange_->readBody(); }
  void abort() override { exchange_->abort(); }

 private:
  std::shared_ptr<http::HttpStreamExchange> exchange_;
};

// HTTPS through the client, whose pieces arrive as they come and wait here for the player.
class ClientUpstream : public Upstream, public std::enable_shared_from_this<ClientUpstream> {
 public:
  // The client is held by reference and must outlive this object. Create it with make_shared,
  // because begin() calls shared_from_this().
  explicit ClientUpstream(http::HttpClient& client) : client_(client) {}

  // Call once, before head() or next(). It cannot be part of the constructor, where
  // shared_from_this() does not work yet.
  void begin(http::HttpRequest request) {
    auto self = shared_from_this();
    done_ = ui::start(run(self, std::move(request)));
  }
  ui::Task<http::HttpResponse> head() override {
    auto head = head_.future();
    co_return co_await head;
  }
  ui::Task<std::optional<std::string>> next() override {
    // Queued pieces come before the state of the exchange: if it breaks after three pieces, three
    // calls still return data and the fourth throws. A completer fires once, so each wait needs a
    // new one. No lock guards the queue, so the handlers have to run on the same loop as this
    // reader.
    while (pieces_.empty() && !done_.isCompleted()) {
      wake_ = ui::Completer<void>();
      auto woken = wake_.future();
      co_await woken;
    }
    if (!pieces_.empty()) {
      std::string piece = std::move(pieces_.front());
      pieces_.pop_front();
      co_return piece;
    }
    done_.await_resume();  // the failure of the exchange, if any
    co_return std::nullopt;
  }
  // Ends every exchange of the shared client, not just this one. That fits its callers, which
  // abort only when the whole proxy goes down.
  void abort() override { client_.closeAll(); }

 private:
  // Static, with the owner as a parameter: the coroutine frame then holds a reference that keeps
  // the queue and completers alive until the exchange ends.
  static ui::Task<void> run(std::shared_ptr<ClientUpstream> self, http::HttpRequest request) {
    try {
      http::HttpLimits limits{.connect = kConnectLimit};
      http::HttpBodyHandlers handlers{
          .onHead = [self](const http::HttpResponse& h) { self->head_.complete(h); },
          .onPiece =
              [self](std::string_view piece) {
                self->pieces_.emplace_back(piece);
                self->wake();
              }};
      auto sent = self->client_.send(std::move(request), limits, std::move(handlers));
      co_await std::move(sent);
    } catch (...) {
      // Before the head, the failure goes to whoever awaits head(). After it, head_ is already
      // used up and the rethrow below carries the failure to next() through done_.
      if (!self->head_.isCompleted()) self->head_.completeError(std::current_exception());
      self->wake();
      throw;
    }
    self->wake();
  }
  void wake() {
    // Several pieces may arrive before the reader waits again, and completing twice is avoided
    // here. No signal is lost by that, since next() looks at the queue before it waits.
    if (!wake_.isCompleted()) wake_.complete();
  }

  http::HttpClient& client_;
  ui::Completer<http::HttpResponse> head_;
  ui::Completer<void> wake_;
  std::deque<std::string> pieces_;
  ui::Future<void> done_;
};

}  // namespace

struct MediaDecryptProxy::Impl {
  std::unique_ptr<http::HttpServer> server;
  http::HttpClient client;
  std::optional<FsE2eCrypto> crypto;
  std::map<std::string, std::string> headers;
  std::map<std::string, std::string> ids;
  // Weak, so this table never prolongs an exchange. The key is a running number because one id can
  // have several requests open at once, as when a player seeks.
  std::map<std::uint64_t, std::weak_ptr<Upstream>> inFlight;
  std::uint64_t nextExchange = 0;
  bool started = false;

  ui::Task<void> handle(http::ServerExchange& exchange);
  ui::Task<void> forward(http::ServerExchange& exchange, const std::string& remoteUrl);
  ui::Task<std::shared_ptr<Upstream>> open(const std::string& url, bool head,
                                           http::Headers headers);
};

MediaDecryptProxy::MediaDecryptProxy() : impl_(std::make_shared<Impl>()) {}

// A destructor cannot await the server's shutdown, so it only cuts the traffic. A handler that has
// locked the Impl keeps it alive until it finishes.
MediaDecryptProxy::~MediaDecryptProxy() {
  for (auto& [n, upstream] : impl_->inFlight) {
    if (auto u = upstream.lock()) u->abort();
  }
  impl_->client.closeAll();
}

ui::Task<void> MediaDecryptProxy::start(std::map<std::string, std::string> headers) {
  if (impl_->started) co_return;
  // Set before the first co_await, so a second call made meanwhile returns at once, even though
  // running() is still false then.
  impl_->started = true;
  impl_->headers = std::move(headers);
  std::optional<std::string> auth;
  if (auto it = impl_->headers.find("Authorization"); it != impl_->headers.end()) {
    auth = it->second;
  } else if (auto lower = impl_->headers.find("authorization"); lower != impl_->headers.end()) {
    auth = lower->second;
  }
  // The Impl owns the server and the server owns this callback; a shared pointer in it would be a
  // cycle that keeps both alive.
  std::weak_ptr<Impl> weak = impl_;
  // The cipher is ready before the server exists, so no request can be forwarded in plain form for
  // want of it. Port 0 below lets the system choose a free port.
  impl_->crypto = co_await cryptoFromAuth(std::move(auth));
  impl_->server = std::make_unique<http::HttpServer>(
      "127.0.0.1", 0, [weak](http::ServerExchange& exchange) -> ui::Task<void> {
        auto impl = weak.lock();
        if (!impl) co_return;
        co_await impl->handle(exchange);
      });
}

std::string MediaDecryptProxy::localUrlFor(const std::string& remoteUrl) {
  if (!impl_->server) return remoteUrl;
  std::string id = newId();
  // Each call adds an entry, also for a URL seen before, and entries stay until dispose().
  impl_->ids[id] = remoteUrl;
  return "http://127.0.0.1:" + std::to_string(impl_->server->port()) + "/m/" + id;
}

ui::Task<void> MediaDecryptProxy::dispose() {
  impl_->client.closeAll();
  for (auto& [n, upstream] : impl_->inFlight) {
    if (auto u = upstream.lock()) u->abort();
  }
  // A handler still unwinding erases its own number later, which does nothing on an emptied map.
  impl_->inFlight.clear();
  impl_->ids.clear();
  // Emptied before the wait: meanwhile running() is false, and a second dispose() finds no server
  // to shut down.
  auto server = std::move(impl_->server);
  if (server) co_await server->shutdown();
}

bool MediaDecryptProxy::running() const { return impl_->server != nullptr; }

std::uint16_t MediaDecryptProxy::port() const { return impl_->server ? impl_->server->port() : 0; }

std::size_t MediaDecryptProxy::registered() const { return impl_->ids.size(); }

ui::Task<std::optional<FsE2eCrypto>> MediaDecryptProxy::cryptoFromAuth(
    std::optional<std::string> header) {
  // The scheme is matched with its exact case. "Basic   dTpw  " is trimmed to "dTpw", decodes to
  // "u:p" and yields the password "p".
  if (!header || !header->starts_with("Basic ")) co_return std::nullopt;
  std::string_view encoded = std::string_view(*header).substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  auto decoded = webdav::decodeBase64(encoded);
  // Credentials that are not valid UTF-8 would be changed by the replacement, and so give no
  // cipher.
  if (!decoded || utf8WithReplacements(*decoded) != *decoded) co_return std::nullopt;
  auto colon = decoded->find(':');
  if (colon == std::string::npos) co_return std::nullopt;
  try {
    // Split at the first colon, so "u:a:b" has the password "a:b". An exception means no cipher,
    // and the proxy then forwards without asking for the encrypted form.
    co_return co_await FsE2eCrypto::fromSecret(decoded->substr(colon + 1));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

ui::Task<void> MediaDecryptProxy::Impl::handle(http::ServerExchange& exchange) {
  // Only a request addressed to this very socket: a page that rebinds a name of its own to
  // 127.0.0.1 sends that name.
  std::string self = "127.0.0.1:" + std::to_string(server ? server->port() : 0);
  if (exchange.header("host") != std::string_view(self)) {
    co_await answerEmpty(exchange, 421);
    co_return;
  }
  auto it = ids.find(idOfTarget(exchange.target()));
  if (it == ids.end()) {
    co_await answerEmpty(exchange, 404);
    co_return;
  }
  // A copy, because dispose() can clear the table while forward() is waiting.
  std::string remoteUrl = it->second;
  try {
    co_await forward(exchange, remoteUrl);
  } catch (const std::exception&) {
    // The status has already gone out, so a failure in mid-body can no longer become a 502.
    if (exchange.headSent()) co_return;
  }
  if (!exchange.headSent()) {
    try {
      co_await answerEmpty(exchange, 502);
    } catch (const std::exception&) {
    }
  }
}

ui::Task<std::shared_ptr<Upstream>> MediaDecryptProxy::Impl::open(const std::string& url,
                                                                  bool headOnly,
                                                                  http::Headers headers) {
  std::string method = headOnly ? "HEAD" : "GET";
  if (url.starts_with("https://")) {
    auto upstream = std::make_shared<ClientUpstream>(client);
    upstream->begin({.method = method, .url = url, .headers = std::move(headers)});
    co_return upstream;
  }
  http::StreamRequestHead head{
      .method = method, .url = url, .headers = std::move(headers), .bodyLength = 0};
  auto opening = http::HttpStreamExchange::open(std::move(head), kConnectLimit);
  auto exchange = co_await std::move(opening);
  // The request has no body, but its end still has to be marked before the reply is read.
  co_await exchange->endBody();
  co_return std::make_shared<StreamUpstream>(std::move(exchange));
}

ui::Task<void> MediaDecryptProxy::Impl::forward(http::ServerExchange& exchange,
                                                const std::string& remoteUrl) {
  // "/q?x=1" becomes "/q?x=1&enc=1", and an "enc=0" already there is replaced.
  std::string target = crypto ? withQueryParameter(remoteUrl, "enc", "1") : remoteUrl;
  bool headOnly = exchange.method() == "HEAD";
  http::Headers out;
  for (const auto& [name, value] : headers) out.emplace_back(name, value);
  // Range is the only header taken from the player; the rest are those given to start().
  if (auto range = exchange.header("range")) out.emplace_back("range", std::string(*range));

  auto opened = open(target, headOnly, std::move(out));
  std::shared_ptr<Upstream> upstream = co_await std::move(opened);
  std::uint64_t n = nextExchange++;
  inFlight[n] = upstream;
  struct Forget {
    Impl& impl;
    std::uint64_t n;
    // Runs on every way out, exceptions included, so the table holds no finished request.
    ~Forget() { impl.inFlight.erase(n); }
  } forget{*this, n};

  http::HttpResponse head = co_await upstream->head();
  // Having a cipher is not enough: a server that ignores "enc" sends plain bytes without the mark,
  // and decrypting those would ruin them.
  bool encrypted = crypto && head.header("X-Skelvan-Enc") == "1";
  http::ServerHeaders reply;
  for (const char* name : {"content-type", "content-range", "accept-ranges"}) {
    if (auto value = head.header(name)) reply.emplace_back(name, *value);
  }
  std::optional<std::uint64_t> length = lengthOf(head);
  if (encrypted) {
    // The nonce travels ahead of the data and the player never sees it. With a 16-byte nonce, 116
    // bytes for a range of 100 are announced as 100. A shorter reply would wrap below zero, so it
    // gets no length.
    length = length && *length >= FsE2eCrypto::nonceLength
                 ? std::optional(*length - FsE2eCrypto::nonceLength)
                 : std::nullopt;
  }
  if (length) {
    co_await exchange.sendHead(head.status, std::move(reply), *length);
  } else {
    co_await exchange.sendHeadUntilClose(head.status, std::move(reply));
  }
  if (headOnly) {
    // Read to the end without writing, so the exchange finishes before its upstream is let go.
    while (co_await upstream->next()) {
    }
    co_return;
  }
  // The next piece is asked for only after the last one is written, which lets a slow player hold
  // back a plain HTTP server.
  ByteChunks body = [upstream] { return upstream->next(); };
  if (encrypted) body = crypto->decryptStream(std::move(body));
  while (auto piece = co_await body()) co_await exchange.writeBody(*piece);
}

}  // namespace app
