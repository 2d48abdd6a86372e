/*
 * Carries HTTP/1.1 exchanges as coroutines on the caller's loop. HttpClient::send builds an
 * Exchange and hands it to run, which takes an idle connection or makes one with connect, then
 * lets converse write the request and read the reply. A Watchdog enforces the time limits by
 * closing the connection; the pending operation then fails, and failWhileTalking or connect picks
 * the exception that names the real cause. Impl, shared by the client and its exchanges, holds the
 * idle connections and weak references to those in use, so that closeAll reaches both.
 */
#include "platform/http/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/http/tls_client.h"
#include "platform/http/url_target.h"
#include "platform/net/loop_bridge.h"

// GCC 12 takes Asio's coroutine frame allocation for a mismatched new/delete pair once the
// frame is inlined; the pair is Asio's own and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Operations awaited with this hand back the error code instead of throwing, so that the caller
// can ask the watchdog before choosing an exception.
constexpr auto withError = asio::as_tuple(asio::use_awaitable);

using Target = UrlTarget;

Target parseTarget(const std::string& url) {
  return parseUrlTarget(url, "https", "http", "an HTTP");
}

// Comparing the sizes first keeps std::equal from running past the end of b; the casts are needed
// because std::tolower is undefined for negative values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// 12000 ms gives "12 s" and 1500 ms gives "1500 ms"; anything below a millisecond is cut off.
std::string durationText(ui::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// One TCP connection, with TLS over it for HTTPS. The read buffer lives with it, so that a
// connection kept open for the next request keeps what it has read ahead.
struct Connection {
  explicit Connection(asio::io_context& io) : resolver(io), socket(io) {}
  // Makes pending operations finish with an error, which is how limits and closeAll end an
  // exchange. Calling it again on a closed connection does no harm.
  void close() {
    error_code ignored;
    resolver.cancel();
    socket.close(ignored);
  }
  tcp::resolver resolver;
  tcp::socket socket;
  // Refers to socket, so it is declared after it and destroyed before it. Null for plain HTTP.
  std::unique_ptr<ssl::stream<tcp::socket&>> tls;
  beast::flat_buffer buffer;
  std::string poolKey;
  // Came from the idle pool, so the peer may have closed it in the meantime.
  bool reused = false;
  // Set by closeAll: tells a deliberate cut from a network error and keeps the connection out of
  // the pool.
  bool cut = false;
};

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  std::unique_ptr<ssl::context> tls;
  std::multimap<std::string, std::shared_ptr<Connection>> idle;
  // Weak, so that being listed here doesn't keep a connection open once its exchange lets go.
  std::vector<std::weak_ptr<Connection>> busy;

  // Made on the first HTTPS request: loading the system's trust store is not free.
  ssl::context& tlsContext() {
    if (!tls) {
      tls = makeClientTlsContext(options.trustedCaPem);
    }
    return *tls;
  }

  // Takes the connection out of the pool as it hands it over, so that two exchanges can't share
  // one. Null when the pool has none for the key.
  std::shared_ptr<Connection> takeIdle(const std::string& key) {
    auto found = idle.find(key);
    if (found == idle.end()) return nullptr;
    auto connection = std::move(found->second);
    idle.erase(found);
    connection->reused = true;
    return connection;
  }

  void track(const std::shared_ptr<Connection>& connection) {
    std::erase_if(busy, [](const auto& weak) { return weak.expired(); });
    busy.push_back(connection);
  }

  void giveBack(std::shared_ptr<Connection> connection) {
    constexpr std::size_t kIdlePerPeer = 8;
    // With eight idle for the same peer, a ninth is dropped here and closes when its last owner
    // lets go.
    if (connection->cut || idle.count(connection->poolKey) >= kIdlePerPeer) return;
    idle.emplace(connection->poolKey, std::move(connection));
  }

  void closeAll() {
    // Both lists are emptied before their connections are closed, so the next request starts with
    // an empty pool.
    for (auto& [key, connection] : std::exchange(idle, {})) connection->close();
    for (auto& weak : std::exchange(busy, {})) {
      if (auto connection = weak.lock()) {
        connection->cut = true;
        connection->close();
      }
    }
  }
};

namespace {

// The phase limits of one exchange. A limit that passes closes the connection, and the
// operation that was waiting on it then fails with the limit's text.
class Watchdog {
 public:
  // total spans the whole exchange; phase is shared by connect, head and body, which follow one
  // another; idle is the silence limit. slots is the size of the timer array.
  enum Slot { total, phase, idle, slots };

  Watchdog(ui::Loop& loop) : loop_(loop) {}
  // The timers capture this, so they must not outlive the watchdog.
  ~Watchdog() {
    for (auto& timer : timers_) {
      if (timer) loop_.cancelTimer(*timer);
    }
  }

  void watch(std::shared_ptr<Connection> connection) { connection_ = std::move(connection); }

  // Replaces a limit still running in the slot; without a limit the slot stays empty.
  void arm(Slot slot, std::optional<ui::Duration> limit, std::string text) {
    disarm(slot);
    if (!limit) return;
    timers_[slot] = loop_.addTimer(*limit, [this, text = std::move(text)] { pass(text); });
  }
  // The limit of silence between pieces: armed once per body; each piece only notes the time,
  // and the timer, when it comes early, waits again for the rest.
  void armIdle(ui::Duration limit, std::string text) {
    idleLimit_ = limit;
    idleText_ = std::move(text);
    lastPiece_ = loop_.now();
    waitIdle(limit);
  }
  void notePiece() { lastPiece_ = loop_.now(); }
  void disarm(Slot slot) {
    if (timers_[slot]) loop_.cancelTimer(*timers_[slot]);
    timers_[slot].reset();
  }
  const std::optional<std::string>& passed() const { return passed_; }

 private:
  void waitIdle(ui::Duration wait) {
    timers_[idle] = loop_.addTimer(wait, [this] {
      // With a limit of 90 s and the last piece at 60 s, the timer firing at 90 s finds 30 s of
      // quiet and waits 60 s more, until 150 s.
      auto quiet = loop_.now() - lastPiece_;
      if (quiet < idleLimit_) {
        waitIdle(idleLimit_ - quiet);
        return;
      }
      pass(idleText_);
    });
  }
  void pass(const std::string& text) {
    // Set before the connection is closed, because the operation that fails from the close looks
    // here for the reason.
    passed_ = text;
    // The other limits are cancelled, not forgotten: the exchange, and this with it, may end
    // before they would pass.
    for (auto& timer : timers_) {
      if (timer) loop_.cancelTimer(*timer);
      timer.reset();
    }
    if (connection_) connection_->close();
  }

  ui::Loop& loop_;
  ui::Duration idleLimit_{};
  std::string idleText_;
  ui::TimePoint lastPiece_{};
  std::shared_ptr<Connection> connection_;
  std::optional<ui::Loop::TimerId> timers_[slots];
  std::optional<std::string> passed_;
};

// The state of one send, kept alive by run. The request may have to go out more than once, so
// writing it must leave its contents in place.
struct Exchange {
  std::shared_ptr<HttpClient::Impl> impl;
  Target target;
  HttpRequest request;
  HttpLimits limits;
  HttpBodyHandlers handlers;
  Watchdog watchdog;
  // Once the head has arrived, the request is not sent again.
  bool headSeen = false;
};

using StringRequest = beast::http::request<beast::http::string_body>;
using PieceRequest = beast::http::request<beast::http::buffer_body>;

template <class Message>
void fillHead(Message& message, const Target& target, const HttpRequest& request) {
  if (request.method.empty()) throw std::invalid_argument("HTTP request without a method");
  message.method_string(request.method);
  message.target(target.resource);
  message.version(11);
  // The URL supplies Host only if the caller gave none. insert keeps repeated headers of one name,
  // where set would replace them.
  bool hostGiven = false;
  for (const auto& [name, value] : request.headers) {
    hostGiven = hostGiven || sameName(name, "Host");
    message.insert(name, value);
  }
  if (!hostGiven) message.set(beast::http::field::host, target.hostHeader);
}

// Called before the handshake; if the name check can't be set up, the request ends instead of
// going on without it.
void checkPeerName(SSL* ssl, const std::string& host) {
  if (!expectPeerName(ssl, host)) {
    throw HttpTlsException("cannot check the certificate against " + host);
  }
}

// The ways a close can show: eof on plain TCP, stream_truncated on TLS without its close notice,
// end_of_stream between messages and partial_message inside one.
bool closedEarly(const error_code& error) {
  return error == asio::error::eof || error == ssl::error::stream_truncated ||
         error == beast::http::error::end_of_stream || error == beast::http::error::partial_message;
}

std::string socketFailure(const error_code& error, const Target& target) {
  return error.message() + " (" + target.host + ":" + target.port + ")";
}

std::string handshakeFailure(const error_code& error, SSL* ssl) {
  // Asked first because it names what is wrong with the certificate, such as a hostname mismatch.
  // It is X509_V_OK when the failure lies elsewhere.
  long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK) {
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verdict);
  }
  if (closedEarly(error)) return "connection closed during the handshake";
  return error.message();
}

// A connection kept from an earlier request that the peer has closed meanwhile fails before
// any of the reply: the request goes again on a new connection.
struct StaleConnection {};

// The order of the checks matters. A passed limit or closeAll closes the socket, and the resulting
// error doesn't tell why, so the watchdog and cut are asked first. A stale connection comes next,
// before the same close would count as a protocol failure. The rest is split into replies that
// can't be parsed and plain socket errors.
[[noreturn]] void failWhileTalking(Exchange& exchange, const Connection& connection,
                                   const error_code& error) {
  if (auto text = exchange.watchdog.passed()) throw HttpTimeoutException(*text);
  if (connection.cut) throw HttpSocketException("connection closed by its client");
  if (connection.reused && !exchange.headSeen &&
      (closedEarly(error) || error == asio::error::connection_reset ||
       error == asio::error::broken_pipe)) {
    throw StaleConnection{};
  }
  if (closedEarly(error)) {
    throw HttpProtocolException("connection closed before the reply was complete");
  }
  // The comparison is by category, not by code; bad_version merely serves to reach Beast's HTTP
  // error category.
  if (error.category() ==
          beast::http::make_error_code(beast::http::error::bad_version).category() ||
      error.category() == ssl::error::get_stream_category() ||
      error.category() == asio::error::get_ssl_category()) {
    throw HttpProtocolException("malformed reply: " + error.message());
  }
  throw HttpSocketException(error.message());
}

template <class Stream>
asio::awaitable<void> writeFileBody(Stream& stream, Exchange& exchange, Connection& connection) {
  std::ifstream file(exchange.request.bodyFile, std::ios::binary);
  std::error_code sizeError;
  auto total =
      static_cast<std::int64_t>(std::filesystem::file_size(exchange.request.bodyFile, sizeError));
  // Checked before anything is written, so an unreadable file doesn't leave half a request with
  // the peer.
  if (!file || sizeError) {
    throw std::filesystem::filesystem_error("cannot read the body", exchange.request.bodyFile,
                                            sizeError);
  }
  PieceRequest message;
  fillHead(message, exchange.target, exchange.request);
  message.content_length(total);
  // No data yet but more to come: this lets the header go out by itself.
  message.body().data = nullptr;
  message.body().more = true;
  beast::http::request_serializer<beast::http::buffer_body> serializer(message);
  auto [headError, headBytes] =
      co_await beast::http::async_write_header(stream, serializer, withError);
  if (headError) failWhileTalking(exchange, connection, headError);

  std::vector<char> piece(64 * 1024);
  std::int64_t sent = 0;
  // Reads no more than Content-Length promised, so a file that grows meanwhile is sent up to its
  // earlier size; one that shrinks ends the exchange, as the promise can't be kept.
  while (sent < total) {
    file.read(piece.data(),
              static_cast<std::streamsize>(std::min<std::int64_t>(total - sent, piece.size())));
    auto got = file.gcount();
    if (got <= 0)
      throw std::runtime_error("file shrank while sending: " + exchange.request.bodyFile);
    message.body().data = piece.data();
    message.body().size = static_cast<std::size_t>(got);
    message.body().more = sent + got < total;
    auto [error, written] = co_await beast::http::async_write(stream, serializer, withError);
    // need_buffer is the serializer asking for the next piece, not a failure; it comes while more
    // is true.
    if (error && error != beast::http::error::need_buffer) {
      failWhileTalking(exchange, connection, error);
    }
    sent += got;
    if (exchange.handlers.onSent) exchange.handlers.onSent(sent, total);
  }
  // An empty file never enters the loop, so the serializer is told here that the body is over.
  if (total == 0) {
    message.body().more = false;
    auto [error, written] = co_await beast::http::async_write(stream, serializer, withError);
    if (error) failWhileTalking(exchange, connection, error);
  }
}

template <class Stream>
asio::awaitable<void> writeRequest(Stream& stream, Exchange& exchange, Connection& connection) {
  if (!exchange.request.bodyFile.empty()) {
    co_await writeFileBody(stream, exchange, connection);
    co_return;
  }
  StringRequest message;
  fillHead(message, exchange.target, exchange.request);
  message.body() = exchange.request.body;
  // Derives Content-Length from the body, so it must follow the assignment.
  message.prepare_payload();
  auto [error, written] = co_await beast::http::async_write(stream, message, withError);
  if (error) failWhileTalking(exchange, connection, error);
}

std::string limitText(const char* what, ui::Duration d) { return what + durationText(d); }

// Sends the request and reads the reply; true when the connection may carry another one.
template <class Stream>
asio::awaitable<bool> converse(Stream& stream, Exchange& exchange, Connection& connection,
                               HttpResponse& response) {
  co_await writeRequest(stream, exchange, connection);

  beast::http::response_parser<beast::http::buffer_body> parser;
  // Lifts Beast's built-in limit; maxBodyBytes is checked below instead.
  parser.body_limit(boost::none);
  // A reply to HEAD may state a Content-Length but carries no body; without this the parser would
  // wait for one.
  parser.skip(exchange.request.method == "HEAD");
  auto [headError, headBytes] =
      co_await beast::http::async_read_header(stream, connection.buffer, parser, withError);
  if (headError) failWhileTalking(exchange, connection, headError);
  exchange.headSeen = true;
  auto& watchdog = exchange.watchdog;
  watchdog.disarm(Watchdog::phase);
  if (exchange.limits.body) {
    watchdog.arm(Watchdog::phase, exchange.limits.body,
                 limitText("no complete body within ", *exchange.limits.body));
  }

  const auto& head = parser.get();
  const auto maxBody = exchange.request.maxBodyBytes;
  // Refuses by the declared length before any of the body is read; a reply that declares none, a
  // chunked one for instance, is caught by the count in the loop.
  if (maxBody && parser.content_length() && *parser.content_length() > *maxBody) {
    throw HttpTooLargeException("reply body larger than " + std::to_string(*maxBody) + " bytes");
  }
  response.status = static_cast<int>(head.result_int());
  for (const auto& field : head) response.headers.emplace_back(field.name_string(), field.value());
  if (exchange.handlers.onHead) exchange.handlers.onHead(response);

  std::vector<char> piece(64 * 1024);
  std::uint64_t received = 0;
  if (exchange.limits.idle) {
    watchdog.armIdle(*exchange.limits.idle, limitText("no data for ", *exchange.limits.idle));
  }
  while (!parser.is_done()) {
    watchdog.notePiece();
    // The parser moves these on as it stores bytes, so they are set anew for each read.
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    // Whatever has arrived, so that the idle limit measures silence, not a slow link.
    auto [error, read] =
        co_await beast::http::async_read_some(stream, connection.buffer, parser, withError);
    if (error == ssl::error::stream_truncated && parser.need_eof()) {
      // Many servers end a body that runs to the end of the stream without TLS's close notice.
      error = {};
      parser.put_eof(error);
    }
    // need_buffer only means that piece is full and the rest needs another round.
    if (error && error != beast::http::error::need_buffer) {
      failWhileTalking(exchange, connection, error);
    }
    // size now holds the room left: after four bytes it is 65532, and 65536 - 65532 = 4.
    std::size_t got = piece.size() - parser.get().body().size;
    if (got == 0) continue;
    std::string_view bytes(piece.data(), got);
    received += got;
    // Counted before the piece is handed on, so the handler doesn't get the piece that goes over
    // the limit.
    if (maxBody && received > *maxBody) {
      throw HttpTooLargeException("reply body larger than " + std::to_string(*maxBody) + " bytes");
    }
    if (exchange.handlers.onPiece) {
      exchange.handlers.onPiece(bytes);
    } else {
      response.body.append(bytes);
    }
  }
  watchdog.disarm(Watchdog::idle);
  watchdog.disarm(Watchdog::phase);
  co_return parser.keep_alive();
}

asio::awaitable<std::shared_ptr<Connection>> connect(Exchange& exchange) {
  auto& io = ui::ioContext(ui::Loop::current());
  auto connection = std::make_shared<Connection>(io);
  connection->poolKey = exchange.target.host + " " + exchange.target.port;
  // Both learn of the connection before the first wait, so that a limit or closeAll can already
  // interrupt name resolution.
  exchange.watchdog.watch(connection);
  exchange.impl->track(connection);
  const auto& target = exchange.target;
  if (exchange.limits.connect) {
    exchange.watchdog.arm(Watchdog::phase, exchange.limits.connect,
                          limitText("no connection within ", *exchange.limits.connect));
  }
  auto fail = [&](const error_code& error) {
    if (auto text = exchange.watchdog.passed()) throw HttpTimeoutException(*text);
    if (connection->cut) throw HttpSocketException("connection closed by its client");
    throw HttpSocketException(socketFailure(error, target));
  };
  auto [resolveError, endpoints] =
      co_await connection->resolver.async_resolve(target.host, target.port, withError);
  if (resolveError) fail(resolveError);
  // The connection goes to this filtered list and the name is not resolved again, so the address
  // used is one that acceptPeer has seen.
  std::vector<tcp::endpoint> accepted;
  for (const auto& entry : endpoints) {
    const auto& accept = exchange.request.acceptPeer;
    if (!accept || accept(entry.endpoint().address().to_string())) {
      accepted.push_back(entry.endpoint());
    }
  }
  if (accepted.empty()) {
    throw HttpSocketException("no address of " + target.host + " may be reached");
  }
  auto [connectError, endpoint] =
      co_await asio::async_connect(connection->socket, accepted, withError);
  if (connectError) fail(connectError);
  if (target.tls) {
    connection->tls = std::make_unique<ssl::stream<tcp::socket&>>(connection->socket,
                                                                  exchange.impl->tlsContext());
    checkPeerName(connection->tls->native_handle(), target.host);
    auto [handshakeError] =
        co_await connection->tls->async_handshake(ssl::stream_base::client, withError);
    if (handshakeError) {
      if (auto text = exchange.watchdog.passed()) throw HttpTimeoutException(*text);
      throw HttpTlsException(handshakeFailure(handshakeError, connection->tls->native_handle()));
    }
  }
  // Lifted only now, so that the connect limit covers the TLS handshake as well.
  exchange.watchdog.disarm(Watchdog::phase);
  co_return connection;
}

asio::awaitable<std::shared_ptr<HttpResponse>> run(std::shared_ptr<Exchange> exchange) {
  // A kept connection was never shown to the peer check.
  bool pooled =
      exchange->impl->options.keepAlive && !exchange->target.tls && !exchange->request.acceptPeer;
  // Comes round again only after a StaleConnection. With two dead connections in the pool, two
  // rounds use them up and the third connects; a new connection isn't marked reused, so it can't
  // count as stale and the loop ends.
  for (;;) {
    auto connection =
        pooled ? exchange->impl->takeIdle(exchange->target.host + " " + exchange->target.port)
               : nullptr;
    if (connection) {
      exchange->watchdog.watch(connection);
      exchange->impl->track(connection);
    } else {
      connection = co_await connect(*exchange);
    }
    if (exchange->limits.head) {
      // Uses the phase slot that connect has freed; converse lifts the limit when the head is in.
      exchange->watchdog.arm(Watchdog::phase, exchange->limits.head,
                             limitText("no reply within ", *exchange->limits.head));
    }
    // A fresh response for each round, so that nothing of a failed try remains.
    auto response = std::make_shared<HttpResponse>();
    try {
      bool reusable =
          connection->tls
              ? co_await converse(*connection->tls, *exchange, *connection, *response)
              : co_await converse(connection->socket, *exchange, *connection, *response);
      // Errors leave converse as exceptions, so a connection gets here only after its reply was
      // read to the end.
      if (pooled && reusable) exchange->impl->giveBack(std::move(connection));
      co_return response;
    } catch (const StaleConnection&) {
      connection->close();
    }
  }
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
}

// Exchanges under way share impl_, so it outlives the client for them; their connections are cut
// here.
HttpClient::~HttpClient() { impl_->closeAll(); }

ui::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  return send(std::move(request), HttpLimits{});
}

ui::Task<HttpResponse> HttpClient::send(HttpRequest request, HttpLimits limits,
                                        HttpBodyHandlers handlers) {
  ui::Loop& loop = ui::Loop::current();
  ui::LoopWork underWay(loop);  // a teardown waits for the exchange to end
  // Braced initialisers run from left to right, so the URL is parsed before request is moved from.
  // The Watchdog is built in place, which matters because its timers hold its address.
  auto exchange =
      std::shared_ptr<Exchange>(new Exchange{impl_, parseTarget(request.url), std::move(request),
                                             limits, std::move(handlers), Watchdog(loop)});
  // Armed before run starts, so name resolution and a repeated try count towards it.
  if (exchange->request.timeLimit) {
    exchange->watchdog.arm(Watchdog::total, exchange->request.timeLimit,
                           limitText("no complete reply within ", *exchange->request.timeLimit));
  }
  auto response = co_await net::runOnLoop(run(exchange));
  co_return std::move(*response);
}

void HttpClient::closeAll() { impl_->closeAll(); }

}  // namespace platform::http
