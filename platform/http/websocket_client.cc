/*
 * Runs a WebSocket connection as coroutines on the loop's io_context, over one of two stream types
 * picked once from the scheme. Connecting builds the shared state, opens it stage by stage under a
 * time limit and starts the optional ping timer. Sends pass through a queue one after another,
 * while reads go straight to the stream. Each coroutine holds the shared state itself, so
 * destroying the client closes the socket without freeing what a running operation uses. Once the
 * closed flag is set, new reads, writes and pings are refused.
 */
#include "platform/http/websocket_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/http/tls_client.h"
#include "platform/http/url_target.h"
#include "platform/net/loop_bridge.h"
#include "ui/loop/serial_queue.h"

// GCC 12 takes Asio's coroutine frame allocation for a mismatched new/delete pair once the
// frame is inlined; the pair is Asio's own and matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Awaited operations yield their error code in a tuple instead of throwing, so each step can pick
// its own message or treat an error as a normal end.
constexpr auto withError = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kWriteBuffer = 64 * 1024;

using Target = UrlTarget;

Target parseTarget(const std::string& url) {
  return parseUrlTarget(url, "wss", "ws", "a WebSocket");
}

}  // namespace

// Exactly one of secure and plain is set, by the constructor, and it stays so for the lifetime of
// the object.
struct WebSocketClient::Impl {
  // The callable is compiled for both stream types, so both calls have to give compatible results.
  template <class F>
  decltype(auto) withStream(F&& f) {
    return secure ? f(*secure) : f(*plain);
  }

  Impl(asio::io_context& io, const Target& target, const WebSocketOptions& options)
      : resolver(io), loop(ui::Loop::current()) {
    if (target.tls) {
      tls = makeClientTlsContext(options.trustedCaPem);
      secure = std::make_unique<websocket::stream<ssl::stream<tcp::socket>>>(io, *tls);
    } else {
      plain = std::make_unique<websocket::stream<tcp::socket>>(io);
    }
    withStream([&](auto& ws) {
      // This concerns outgoing messages; incoming ones carry their own kind, which readOne asks
      // for. With auto_fragment off, a message goes out as one frame whatever its length.
      ws.binary(true);
      ws.read_message_max(options.maxMessageBytes);
      ws.auto_fragment(false);
      // A client masks what it sends through this buffer: Beast's 4 KiB default cuts every
      // message into that many TLS records and writes.
      ws.write_buffer_bytes(kWriteBuffer);
    });
    // Reads take no more than the free room of the buffer.
    buffer.reserve(kWriteBuffer);
  }

  // The TCP socket below the TLS and WebSocket layers, which is what gets connected, tuned and
  // closed in either mode.
  tcp::socket& socket() {
    return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
  }

  void close() {
    if (closed) return;
    // Set before anything is torn down, so a second call returns at once and queued writes and
    // ping ticks see it.
    closed = true;
    if (pingTimer) loop.cancelTimer(*pingTimer);
    pingTimer.reset();
    // During name resolution there is no open socket yet, so closing the socket alone would not
    // stop a connect at that stage.
    resolver.cancel();
    error_code ignored;
    socket().close(ignored);
  }

  tcp::resolver resolver;
  ui::Loop& loop;
  // Declared ahead of secure, so it is destroyed after the stream built on it.
  std::unique_ptr<ssl::context> tls;
  std::unique_ptr<websocket::stream<ssl::stream<tcp::socket>>> secure;
  std::unique_ptr<websocket::stream<tcp::socket>> plain;
  beast::flat_buffer buffer;
  // Beast permits one outstanding write per stream; concurrent sends wait here for their turn.
  ui::SerialQueue writes;
  std::optional<ui::Loop::TimerId> pingTimer;
  // True from the timer tick that starts a ping until that ping completes, since Beast does not
  // allow overlapping pings.
  bool pinging = false;
  bool closed = false;
};

namespace {

using Impl = WebSocketClient::Impl;

// Takes its arguments by value because the coroutine frame must own them across suspensions.
// Failures leave as exceptions, so the result is true whenever there is one.
asio::awaitable<bool> openSocket(std::shared_ptr<Impl> impl, Target target) {
  auto fail = [&](const std::string& what, const error_code& error) {
    throw WebSocketException(what + ": " + error.message() + " (" + target.host + ":" +
                             target.port + ")");
  };
  auto [resolveError, endpoints] =
      co_await impl->resolver.async_resolve(target.host, target.port, withError);
  if (resolveError) fail("name resolution", resolveError);
  auto [connectError, endpoint] =
      co_await asio::async_connect(impl->socket(), endpoints, withError);
  if (connectError) fail("connect", connectError);
  // Frames are small and go one after another; Nagle's wait would stall each exchange.
  error_code ignored;
  impl->socket().set_option(tcp::no_delay(true), ignored);
  if (impl->secure) {
    auto& tlsLayer = impl->secure->next_layer();
    // The expected name has to be set before the handshake, because the certificate is checked
    // during it.
    if (!expectPeerName(tlsLayer.native_handle(), target.host)) {
      throw WebSocketException("cannot check the certificate against " + target.host);
    }
    auto [tlsError] = co_await tlsLayer.async_handshake(ssl::stream_base::client, withError);
    if (tlsError) fail("TLS handshake", tlsError);
  }
  auto [wsError] = co_await impl->withStream(
      [&](auto& ws) { return ws.async_handshake(target.hostHeader, target.resource, withError); });
  if (wsError) fail("WebSocket handshake", wsError);
  co_return true;
}

// The returned pointer is not null; an empty optional inside it means the peer closed the
// WebSocket in the regular way. A connection that breaks without the closing handshake throws
// instead.
asio::awaitable<std::shared_ptr<std::optional<WebSocketMessage>>> readOne(
    std::shared_ptr<Impl> impl) {
  auto [error, size] =
      co_await impl->withStream([&](auto& ws) { return ws.async_read(impl->buffer, withError); });
  auto message = std::make_shared<std::optional<WebSocketMessage>>();
  if (error == websocket::error::closed) co_return message;
  if (error) throw WebSocketException(error.message());
  bool binary = impl->withStream([](auto& ws) { return ws.got_binary(); });
  message->emplace(WebSocketMessage{binary, beast::buffers_to_string(impl->buffer.data())});
  // Beast appends to the buffer, so bytes left here would turn up at the front of the next
  // message.
  impl->buffer.consume(impl->buffer.size());
  co_return message;
}

// asio::buffer merely refers to the bytes; the shared pointer in this frame keeps them alive until
// the write completes.
asio::awaitable<bool> writeOne(std::shared_ptr<Impl> impl, std::shared_ptr<std::string> bytes) {
  auto [error, size] = co_await impl->withStream(
      [&](auto& ws) { return ws.async_write(asio::buffer(*bytes), withError); });
  if (error) throw WebSocketException(error.message());
  co_return true;
}

ui::Task<void> writeQueued(std::shared_ptr<Impl> impl, std::shared_ptr<std::string> bytes) {
  // Checked when the write gets its turn, so a send queued before a close fails without touching
  // the stream.
  if (impl->closed) throw WebSocketException("socket closed");
  co_await net::runOnLoop(writeOne(impl, bytes));
}

// A failed ping shows as a failed read soon after.
asio::awaitable<void> pingOnce(std::shared_ptr<Impl> impl) {
  co_await impl->withStream(
      [](auto& ws) { return ws.async_ping(websocket::ping_data{}, withError); });
  // Reached after a failed ping too, since withError returns the error rather than throwing it.
  impl->pinging = false;
}

}  // namespace

WebSocketClient::WebSocketClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketClient::~WebSocketClient() { impl_->close(); }

ui::Task<std::shared_ptr<WebSocketClient>> WebSocketClient::connect(std::string url,
                                                                    WebSocketOptions options) {
  auto target = parseTarget(url);
  auto& loop = ui::Loop::current();
  auto impl = std::make_shared<Impl>(ui::ioContext(loop), target, options);
  // On expiry the first function closes the socket, which makes the pending stage fail, and the
  // second makes the exception that reports the timeout.
  net::TimeLimit limit{
      options.connectLimit, [impl] { impl->close(); },
      [] {
        return std::make_exception_ptr(WebSocketException("no connection within the time limit"));
      }};
  try {
    co_await net::runOnLoop(openSocket(impl, target), limit);
  } catch (...) {
    impl->close();
    throw;
  }
  if (options.pingInterval) {
    // A shared pointer in the timer's callback would keep the state alive for as long as the timer
    // exists.
    std::weak_ptr<Impl> weak = impl;
    impl->pingTimer = loop.addPeriodicTimer(*options.pingInterval, [weak] {
      auto impl = weak.lock();
      // A tick is skipped while the previous ping is under way: with a 10 s interval and a ping
      // stuck for 25 s, the next two ticks do nothing.
      if (!impl || impl->closed || impl->pinging) return;
      impl->pinging = true;
      asio::co_spawn(ui::ioContext(impl->loop), pingOnce(impl), [](std::exception_ptr) {});
    });
  }
  co_return std::make_shared<WebSocketClient>(std::move(impl));
}

ui::Task<std::optional<WebSocketMessage>> WebSocketClient::receive() {
  if (impl_->closed) throw WebSocketException("socket closed");
  auto message = co_await net::runOnLoop(readOne(impl_));
  co_return std::move(*message);
}

ui::Task<void> WebSocketClient::send(std::string bytes) {
  // Copied out of the client, so that a write waiting in the queue does not depend on the client
  // object.
  auto impl = impl_;
  auto payload = std::make_shared<std::string>(std::move(bytes));
  // Made before the await: GCC 12 destroys a std::function made inside one twice.
  std::function<ui::Task<void>()> write = [impl, payload] { return writeQueued(impl, payload); };
  auto queued = impl->writes.run<void>(std::move(write));
  co_await std::move(queued);
}

void WebSocketClient::close() { impl_->close(); }

bool WebSocketClient::isOpen() const {
  // Both tests are needed: after the peer's closing handshake the stream is no longer open
  // although closed is still false.
  return !impl_->closed && impl_->withStream([](auto& ws) { return ws.is_open(); });
}

}  // namespace platform::http
