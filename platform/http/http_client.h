#pragma once

// HTTP and HTTPS requests, one connection per request. HTTPS checks the peer's certificate
// chain and host name; a request fails without a response in one of four ways, each its own
// exception type.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  // Any token: GET, POST, PROPFIND, MKCOL…
  std::string method = "GET";
  // An absolute "http://" or "https://" URI (already percent-encoded); its path and query are
  // sent as written.
  std::string url;
  Headers headers;
  std::string body;
  // Covers the whole exchange from name resolution to the last byte of the reply.
  std::optional<ui::Duration> timeLimit;
  // When not empty, the body is this file's content, read and sent in pieces; `body` is then
  // ignored.
  std::string bodyFile;
  // A longer reply body fails with HttpTooLargeException, as soon as its length shows.
  std::optional<std::uint64_t> maxBodyBytes;
  // When set, the connection goes only to a resolved address (in text form) that this accepts,
  // the very address it was shown; with none accepted the request fails with
  // HttpSocketException before anything is sent.
  std::function<bool(const std::string& address)> acceptPeer;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Limits of one exchange on the loop's clock, each failing it with HttpTimeoutException.
struct HttpLimits {
  // Name resolution, connect and TLS handshake.
  std::optional<ui::Duration> connect;
  // From the start until the reply's head is in.
  std::optional<ui::Duration> head;
  // From the head until the last byte of the body.
  std::optional<ui::Duration> body;
  // Between two pieces of the body.
  std::optional<ui::Duration> idle;
};

// For replies too large to hold: the body reaches `onPiece` as it arrives instead of the
// reply's `body`. Both run on the loop; an exception from either ends the exchange with it.
struct HttpBodyHandlers {
  // The status and headers, before any of the body.
  std::function<void(const HttpResponse& head)> onHead;
  std::function<void(std::string_view piece)> onPiece;
  // Bytes of a file body sent so far, and its size.
  std::function<void(std::int64_t sent, std::int64_t total)> onSent;
};

class HttpException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Name resolution, connect, or the connection failing underneath (refused, reset, no route).
class HttpSocketException : public HttpException {
 public:
  using HttpException::HttpException;
};

// The TLS handshake failed, a refused certificate included.
class HttpTlsException : public HttpException {
 public:
  using HttpException::HttpException;
};

// The connection closed before the whole reply, or the reply is not HTTP.
class HttpProtocolException : public HttpException {
 public:
  using HttpException::HttpException;
};

class HttpTimeoutException : public HttpException {
 public:
  using HttpException::HttpException;
};

class HttpTooLargeException : public HttpException {
 public:
  using HttpException::HttpException;
};

struct HttpClientOptions {
  // PEM certificates to trust instead of the system's trust store.
  std::string trustedCaPem;
  // Plain HTTP connections stay open after a complete reply and carry later requests to the
  // same host and port.
  bool keepAlive = false;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Throws std::invalid_argument for an address it cannot send to.
  ui::Task<HttpResponse> send(HttpRequest request);
  // The same with limits per phase and, optionally, the body handed over in pieces.
  ui::Task<HttpResponse> send(HttpRequest request, HttpLimits limits,
                              HttpBodyHandlers handlers = {});

  // Closes every connection at once, idle or carrying a request; requests cut that way fail
  // with HttpSocketException. The client stays usable.
  void closeAll();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http
