#pragma once

// An HTTP or HTTPS server on 127.0.0.1 with a thread of its own, for tests of the code that
// talks to servers: it answers through a handler, or misbehaves on demand, and counts what
// reached it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_pki.h"

namespace test_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  std::string body;
  // The name the client sent in the TLS handshake (SNI); empty when none.
  std::string serverName;

  std::optional<std::string> header(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  HeaderList headers;
  std::string body;
};

enum class PeerBehaviour {
  answer,         // reads the request and answers with the handler's reply
  silent,         // accepts the connection and then does nothing at all
  closeMidReply,  // reads the request, sends part of a reply and closes
  garbage,        // reads the request and answers with bytes that are not HTTP
  stallMidBody,   // reads the request, sends the head and 4 of 100 body bytes, then nothing
  untilClose,     // answers the handler's reply without a length and closes after its body
};

class LoopbackHttpServer {
 public:
  // With a certificate the server speaks HTTPS, else plain HTTP.
  explicit LoopbackHttpServer(std::optional<CertifiedKey> tls = localhostCertificate());
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:<port>", or "http://…" without TLS.
  std::string baseUrl() const;

  // Runs on the server's thread. The default answers 404 with an empty body.
  void setHandler(std::function<CannedReply(const ReceivedRequest&)> handler);
  void setBehaviour(PeerBehaviour behaviour);
  // From hold() to release(), requests are received and counted but not answered.
  void hold();
  void release();

  int connectionsAccepted() const;
  std::vector<ReceivedRequest> requests() const;
  int repliesSent() const;
  // Connections that the client closed after its reply was sent.
  int connectionsClosedByClient() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A loopback port where nothing listens: connecting is refused.
std::uint16_t refusingLoopbackPort();

}  // namespace test_support
