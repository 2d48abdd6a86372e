#pragma once

// An HTTP/1.1 server on the core's loop. Each request reaches the handler as a ServerExchange:
// its head at once, its body in pieces as the handler reads it, and the answer written in
// pieces too, so that bodies of any size pass through in bounded memory. Keep-alive, chunked
// request bodies and "Expect: 100-continue" are handled here; answers carry a content length.
// Time limits and connection caps keep clients that hold connections without using them from
// wearing out the server.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform::http {

using ServerHeaders = std::vector<std::pair<std::string, std::string>>;

// Binding the listening socket failed; code() is the operating system's error number.
class HttpBindError : public std::runtime_error {
 public:
  HttpBindError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The connection broke or the peer sent something that is not HTTP while a body was read or an
// answer written.
class HttpConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ServerExchange {
 public:
  virtual ~ServerExchange() = default;

  virtual std::string_view method() const = 0;
  // As the client sent it: the path and query, still percent-encoded.
  virtual std::string_view target() const = 0;
  // The first header of that name, compared without regard to case.
  virtual std::optional<std::string_view> header(std::string_view name) const = 0;
  // Every header as it came, in order.
  virtual ServerHeaders headers() const = 0;
  virtual const std::string& peerAddress() const = 0;

  // The next piece of the body, at most into.size() bytes; 0 once the body has ended.
  virtual ui::Task<std::size_t> readBody(std::span<char> into) = 0;

  // The whole answer with a small body. For HEAD the body is left out, the length kept.
  virtual ui::Task<void> respond(int status, ServerHeaders headers, std::string body = {}) = 0;
  // The head of an answer whose body follows through writeBody or sendFile.
  virtual ui::Task<void> sendHead(int status, ServerHeaders headers,
                                  std::uint64_t contentLength) = 0;
  virtual ui::Task<void> writeBody(std::string_view bytes) = 0;
  // The head of an answer of unknown length: no content length, and the body, written through
  // writeBody, ends when the connection closes after the handler.
  virtual ui::Task<void> sendHeadUntilClose(int status, ServerHeaders headers) = 0;
  // An answer whose body is `length` bytes of the open file from `offset`, sent straight from
  // the file to the socket in bounded pieces. The file must hold those bytes.
  virtual ui::Task<void> respondFile(int status, ServerHeaders headers, int fd,
                                     std::uint64_t offset, std::uint64_t length) = 0;
  virtual bool headSent() const = 0;
};

using ServerHandler = std::function<ui::Task<void>(ServerExchange&)>;

// On the loop's clock. A limit that passes closes the connection without an answer; a
// connection over a cap is closed as soon as it is accepted. The time limits are nginx's.
struct HttpServerLimits {
  // From the accept to the end of the first request's head.
  ui::Duration head = std::chrono::seconds(60);
  // From the end of an answer to the end of the next request's head.
  ui::Duration idle = std::chrono::seconds(75);
  // Between two pieces of a request body.
  ui::Duration body = std::chrono::seconds(60);
  std::size_t connections = 256;
  // By peer address.
  std::size_t connectionsPerPeer = 64;
};

class HttpServer {
 public:
  // Listens on an IPv4 address (not shared with other listeners). Throws HttpBindError.
  HttpServer(const std::string& address, std::uint16_t port, ServerHandler handler,
             HttpServerLimits limits = {});
  // Closes the socket and every connection: requests in progress are cut.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // The same as the destructor, early. Connections wind down as the loop runs on.
  void close();
  // Closes, then completes once every connection has wound down.
  ui::Task<void> shutdown();
  // Connections still open, for tests that wait for them to wind down.
  std::size_t openConnections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http
