#pragma once

// One plain HTTP/1.1 exchange on a connection of its own whose request body the caller writes
// and whose reply body it reads, piece by piece: neither is ever held whole, and a slow side
// holds the other back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/http_client.h"

namespace platform::http {

struct StreamRequestHead {
  std::string method = "GET";
  // "http://" only; its path and query are sent as written.
  std::string url;
  // Sent as given: the caller leaves out what describes the connection or the body's framing.
  Headers headers;
  // The body's exact length; without one the body goes in chunks.
  std::optional<std::uint64_t> bodyLength;
};

class HttpStreamExchange {
 public:
  // Connects and sends the head. Throws HttpSocketException, or HttpTimeoutException when the
  // connection is not there within the limit.
  static ui::Task<std::shared_ptr<HttpStreamExchange>> open(StreamRequestHead head,
                                                            ui::Duration connectLimit);
  ~HttpStreamExchange();
  HttpStreamExchange(const HttpStreamExchange&) = delete;
  HttpStreamExchange& operator=(const HttpStreamExchange&) = delete;

  // More bytes than the announced length fail with HttpProtocolException.
  ui::Task<void> writeBody(std::string piece);
  // Fewer bytes than the announced length fail with HttpProtocolException.
  ui::Task<void> endBody();
  // The status and headers; `body` stays empty. After endBody.
  ui::Task<HttpResponse> readHead();
  // The next piece of the reply body; none once it has ended.
  ui::Task<std::optional<std::string>> readBody();
  // Closes the connection; what is under way fails. Idempotent.
  void abort();

  struct Impl;
  explicit HttpStreamExchange(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http
