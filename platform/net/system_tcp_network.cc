/*
 * Implements TcpNetwork with Asio sockets. Each operation is an Asio coroutine that turns error
 * codes into the Tcp exceptions, and runOnLoop carries its result back to the awaiting ui::Task.
 * The connection and its running operations share one Socket, so closing it from the connection or
 * from a time limit ends what is pending without freeing memory still in use.
 */
#include "platform/net/system_tcp_network.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "platform/net/loop_bridge.h"

namespace platform::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Errors come back as the first tuple element instead of being thrown, so each operation can
// choose its own exception type.
constexpr auto withError = asio::as_tuple(asio::use_awaitable);

// Shared by a connection and its operations in flight, which may outlive it.
struct Socket {
  explicit Socket(asio::io_context& io) : resolver(io), socket(io) {}
  // Cancels a name lookup as well as socket operations, because a time limit may pass in either
  // phase of a connect. The error code is ignored, so closing twice does no harm.
  void close() {
    boost::system::error_code ignored;
    resolver.cancel();
    socket.close(ignored);
  }
  tcp::resolver resolver;
  tcp::socket socket;
};

// Both the limit and the work hold the socket, so it still exists when the limit passes.
TimeLimit limitClosing(std::shared_ptr<Socket> socket, ui::Duration limit) {
  return {limit, [socket] { socket->close(); },
          [] { return std::make_exception_ptr(TcpTimeoutException()); }};
}

std::string failure(const boost::system::error_code& error, const std::string& host,
                    std::uint16_t port) {
  return error.message() + " (" + host + ":" + std::to_string(port) + ")";
}

// Parameters are taken by value because the coroutine uses them after suspending, when the
// caller's arguments may be gone. async_connect tries the resolved endpoints in turn and reports
// an error only when none accepts.
asio::awaitable<void> open(std::shared_ptr<Socket> socket, std::string host, std::uint16_t port) {
  auto [resolveError, endpoints] =
      co_await socket->resolver.async_resolve(host, std::to_string(port), withError);
  if (resolveError) throw TcpException(failure(resolveError, host, port));
  auto [connectError, endpoint] =
      co_await asio::async_connect(socket->socket, endpoints, withError);
  if (connectError) throw TcpException(failure(connectError, host, port));
}

// The bytes live in the coroutine's frame, which keeps the buffer valid until the last of them is
// written.
asio::awaitable<void> writeAll(std::shared_ptr<Socket> socket, Bytes bytes) {
  auto [error, written] =
      co_await asio::async_write(socket->socket, asio::buffer(bytes), withError);
  if (error) throw TcpException(error.message());
}

// The result travels in a shared_ptr because runOnLoop copies it on its way to the task.
asio::awaitable<std::shared_ptr<Bytes>> readExactly(std::shared_ptr<Socket> socket, std::size_t n) {
  auto bytes = std::make_shared<Bytes>(n);
  auto [error, got] = co_await asio::async_read(socket->socket, asio::buffer(*bytes), withError);
  // async_read ends without an error only when the buffer is full, so an end of stream here means
  // fewer than n bytes came.
  if (error == asio::error::eof) throw TcpClosedException();
  if (error) throw TcpException(error.message());
  co_return bytes;
}

class SystemTcpConnection : public TcpConnection {
 public:
  explicit SystemTcpConnection(std::shared_ptr<Socket> socket) : socket_(std::move(socket)) {}
  // Operations still running hold their own reference to the Socket: they end with an error, and
  // the last holder frees it.
  ~SystemTcpConnection() override { socket_->close(); }

  ui::Task<void> write(Bytes bytes) override {
    co_await runOnLoop(writeAll(socket_, std::move(bytes)));
  }

  ui::Task<Bytes> read(std::size_t n, std::optional<ui::Duration> limit) override {
    std::optional<TimeLimit> timeLimit;
    if (limit) timeLimit = limitClosing(socket_, *limit);
    auto bytes = co_await runOnLoop(readExactly(socket_, n), std::move(timeLimit));
    co_return std::move(*bytes);
  }

  void close() override { socket_->close(); }

  std::string localAddress() const override {
    boost::system::error_code error;
    // On a closed socket this sets the error instead of throwing, and the address is then empty.
    const auto endpoint = socket_->socket.local_endpoint(error);
    return error ? std::string() : endpoint.address().to_string();
  }

 private:
  std::shared_ptr<Socket> socket_;
};

}  // namespace

ui::Task<std::unique_ptr<TcpConnection>> SystemTcpNetwork::connect(std::string host,
                                                                   std::uint16_t port,
                                                                   ui::Duration limit) {
  // Made before the connect starts, so that the limit has something to close while the name is
  // still being resolved.
  auto socket = std::make_shared<Socket>(ui::ioContext(ui::Loop::current()));
  std::optional<TimeLimit> timeLimit = limitClosing(socket, limit);
  co_await runOnLoop(open(socket, std::move(host), port), std::move(timeLimit));
  co_return std::make_unique<SystemTcpConnection>(std::move(socket));
}

// The steady clock does not jump when the system time is set; the cast brings its ticks to the
// loop's duration type.
Stopwatch SystemTcpNetwork::startStopwatch() {
  return Stopwatch(
      [] { return std::chrono::time_point_cast<ui::Duration>(std::chrono::steady_clock::now()); });
}

}  // namespace platform::net
