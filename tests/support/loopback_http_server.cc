/*
 * Runs an accept loop and one coroutine per connection on a single io_context thread, over TLS or
 * plain TCP. Each request is recorded, waits while the server is held, and then gets either a
 * deliberate misbehaviour or the handler's reply, after which the connection is read again. Tests
 * steer and observe from their own thread through atomics and through the mutex around the handler
 * and the request list. Work on the gate timer is posted to the server's thread instead.
 */
#include "tests/support/loopback_http_server.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <mutex>
#include <thread>

namespace test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// Makes asynchronous calls return the error code as a value, so a broken connection ends its
// coroutine by a plain return and not by an exception.
constexpr auto withError = asio::as_tuple(asio::use_awaitable);
}

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Header names are case-insensitive in HTTP. The four-iterator std::equal also compares
    // lengths, so a mere prefix does not match; the first of several equal names wins.
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

struct LoopbackHttpServer::Impl {
  explicit Impl(std::optional<CertifiedKey> certificate)
      : acceptor(io, {asio::ip::address_v4::loopback(), 0}),
        gate(io, asio::steady_timer::time_point::max()) {
    if (certificate) {
      tls.emplace(ssl::context::tls_server);
      tls->use_certificate_chain(asio::buffer(certificate->certificatePem));
      tls->use_private_key(asio::buffer(certificate->privateKeyPem), ssl::context::pem);
    }
  }

  CannedReply reply(const ReceivedRequest& request) {
    std::function<CannedReply(const ReceivedRequest&)> current;
    {
      std::lock_guard lock(mutex);
      // The handler is copied under the lock and called outside it, so a slow handler does not
      // block requests(), and a handler may itself call setHandler() or requests() without a
      // deadlock.
      current = handler;
    }
    return current ? current(request) : CannedReply{404, {}, {}};
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(withError);
      if (error) co_return;
      ++accepted;
      // Looked at once per connection, so switching to silent affects connections accepted
      // afterwards; those already open are still answered.
      if (behaviour == PeerBehaviour::silent) {
        // The socket has to be kept: destroying it would close the connection, and the client
        // would see an end instead of silence.
        parked.push_back(std::move(socket));
        continue;
      }
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    if (!tls) co_return co_await serve(socket, "");
    ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    auto [error] = co_await stream.async_handshake(ssl::stream_base::server, withError);
    // A client that rejects the certificate ends here, so it counts as an accepted connection but
    // leaves no request.
    if (error) co_return;
    const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    co_await serve(stream, name ? name : "");
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, std::string serverName) {
    // Lives as long as the connection, because a read may take in bytes of the next request, which
    // the following round then needs.
    beast::flat_buffer buffer;
    bool answered = false;
    for (;;) {
      beast::http::request<beast::http::string_body> message;
      auto [error, n] = co_await beast::http::async_read(stream, buffer, message, withError);
      if (error) {
        // A failed read after a completed reply is taken as the client closing. A connection that
        // ends before its first reply is not counted.
        if (answered) ++closedByClient;
        co_return;
      }
      ReceivedRequest request{std::string(message.method_string()),
                              std::string(message.target()),
                              {},
                              std::move(message.body()),
                              serverName};
      for (const auto& field : message) {
        request.headers.emplace_back(field.name_string(), field.value());
      }
      {
        std::lock_guard lock(mutex);
        // Recorded before the gate, so a test can see a held request in requests() while it is
        // still unanswered.
        received.push_back(request);
      }
      while (held) co_await gate.async_wait(withError);

      // Read after the gate, so a behaviour set while a request is held applies to that request.
      switch (behaviour.load()) {
        case PeerBehaviour::closeMidReply:
          // Promises 100 body bytes and sends 5; returning then destroys the stream, which closes
          // the connection.
          co_await asio::async_write(stream,
                                     asio::buffer(std::string_view(
                                         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"cut")),
                                     withError);
          co_return;
        case PeerBehaviour::stallMidBody: {
          co_await asio::async_write(
              stream,
              asio::buffer(std::string_view("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabcd")),
              withError);
          // Returning would close the socket, so the coroutine sleeps to keep the connection open.
          // Destroying the server ends the wait early.
          asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(24));
          co_await forever.async_wait(withError);
          co_return;
        }
        case PeerBehaviour::garbage:
          co_await asio::async_write(stream, asio::buffer(std::string_view("SSH-2.0-x\r\n\r\n")),
                                     withError);
          co_return;
        default:
          break;
      }
      CannedReply canned = reply(request);
      beast::http::response<beast::http::string_body> response;
      response.result(canned.status);
      response.version(11);
      // insert() keeps repeated names, so a handler can send several headers with the same name.
      for (const auto& [key, value] : canned.headers) response.insert(key, value);
      response.body() = std::move(canned.body);
      if (behaviour.load() == PeerBehaviour::untilClose) {
        // A body that only the end of the connection ends, as HTTP/1.0 servers send them.
        std::string head = "HTTP/1.1 " + std::to_string(canned.status) + " OK\r\n";
        for (const auto& [key, value] : canned.headers) head += key + ": " + value + "\r\n";
        // This path and the misbehaving ones return before the counter below, so repliesSent()
        // does not include them.
        co_await asio::async_write(stream, asio::buffer(head + "\r\n" + response.body()),
                                   withError);
        co_return;
      }
      // Sets Content-Length from the body, which lets the client find the end of the reply and
      // reuse the connection.
      response.prepare_payload();
      if (message.method() == beast::http::verb::head) {
        // A reply to HEAD announces the length of a body it does not carry.
        beast::http::response_serializer<beast::http::string_body> serializer(response);
        auto [written, size] =
            co_await beast::http::async_write_header(stream, serializer, withError);
        if (written) co_return;
      } else {
        auto [written, size] = co_await beast::http::async_write(stream, response, withError);
        if (written) co_return;
      }
      // Counted once the write has succeeded, so a client that goes away during the reply does not
      // raise it.
      ++replied;
      answered = true;
    }
  }

  std::atomic<PeerBehaviour> behaviour = PeerBehaviour::answer;
  std::atomic<bool> held = false;
  std::atomic<int> accepted = 0;
  std::atomic<int> replied = 0;
  std::atomic<int> closedByClient = 0;
  mutable std::mutex mutex;
  std::function<CannedReply(const ReceivedRequest&)> handler;  // guarded by mutex
  std::vector<ReceivedRequest> received;                       // guarded by mutex
  std::thread thread;

  // Sessions left in the io_context die with it and still use what is declared above.
  std::optional<ssl::context> tls;
  asio::io_context io;
  // The acceptor, the timer and the parked sockets are declared after io so that they are
  // destroyed before it; they must not outlive their io_context.
  tcp::acceptor acceptor;
  asio::steady_timer gate;
  std::vector<tcp::socket> parked;
};

LoopbackHttpServer::LoopbackHttpServer(std::optional<CertifiedKey> tls)
    : impl_(std::make_unique<Impl>(std::move(tls))) {
  // Spawned before the thread starts: run() returns at once when it finds no work. The acceptor is
  // already listening by then, so clients can connect as soon as the constructor returns.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // stop() abandons open sessions where they wait, held and stalled ones included, so join() waits
  // at most for the step now running, such as a handler call.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t LoopbackHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string LoopbackHttpServer::baseUrl() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

void LoopbackHttpServer::setHandler(std::function<CannedReply(const ReceivedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void LoopbackHttpServer::setBehaviour(PeerBehaviour behaviour) { impl_->behaviour = behaviour; }

void LoopbackHttpServer::hold() { impl_->held = true; }

void LoopbackHttpServer::release() {
  impl_->held = false;
  // Timers are not thread-safe, so the cancel runs on the server's thread. It also comes after any
  // wait begun by a session that had still seen the flag set, so that session is not left
  // sleeping. If hold() is called again first, the woken sessions see the flag and wait anew.
  asio::post(impl_->io, [impl = impl_.get()] { impl->gate.cancel(); });
}

int LoopbackHttpServer::connectionsAccepted() const { return impl_->accepted; }

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

int LoopbackHttpServer::repliesSent() const { return impl_->replied; }

int LoopbackHttpServer::connectionsClosedByClient() const { return impl_->closedByClient; }

std::uint16_t refusingLoopbackPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  // The number is read before the acceptor closes on return; from then on nothing of this process
  // listens there.
  return acceptor.local_endpoint().port();
}

}  // namespace test_support
