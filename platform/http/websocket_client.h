#pragma once

// A WebSocket client on the core's loop, over TLS ("wss://", the peer's certificate and host
// name checked as for HTTPS) or plain TCP ("ws://"). Messages are read one at a time by the
// caller and written whole in the order sent, so that a slow peer holds its writers back
// instead of filling memory.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform::http {

// Connect, handshake, read or write failed, or the time limit of the connect passed.
class WebSocketException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WebSocketOptions {
  // PEM certificates to trust instead of the system's trust store.
  std::string trustedCaPem;
  // Name resolution, connect, TLS and the WebSocket handshake, on the loop's clock.
  ui::Duration connectLimit = std::chrono::seconds(20);
  // A ping goes out this often while the socket is open.
  std::optional<ui::Duration> pingInterval;
  // A longer incoming message fails the connection.
  std::size_t maxMessageBytes = 16 << 20;
};

struct WebSocketMessage {
  bool binary = true;
  std::string bytes;
};

class WebSocketClient {
 public:
  // Throws WebSocketException, or std::invalid_argument for an address that is not "ws://" or
  // "wss://". A socket that opens after the limit is closed at once.
  static ui::Task<std::shared_ptr<WebSocketClient>> connect(std::string url,
                                                            WebSocketOptions options = {});
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // The next message, none once the peer has closed the socket. One receive at a time; throws
  // WebSocketException when the connection fails.
  ui::Task<std::optional<WebSocketMessage>> receive();
  // One binary message; completes once it is written. Throws WebSocketException.
  ui::Task<void> send(std::string bytes);
  // At once, without the closing handshake; what is under way fails. Idempotent.
  void close();
  bool isOpen() const;

  struct Impl;
  explicit WebSocketClient(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http
