#pragma once

// Pairing by QR code as the service runs it: "/app/link/request" and "/app/link/offer" issue a
// new code with its secret and payload each time, and "/app/link/poll" answers "pending" for a
// known code and secret until the test settles the code. A wrong secret or an unknown code is
// 404 {"detail": "Code not found"}.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/loopback_http_server.h"

namespace test_support {

struct IssuedLinkCode {
  bool offer = false;  // "/app/link/offer" rather than "/app/link/request"
  std::string code;
  std::string secret;
  std::string payload;
  std::string requestBody;
  int polls = 0;
  std::optional<std::string> settled;  // the poll answer once settled
};

class FakeLinkPairing {
 public:
  // Codes live this many seconds; none leaves "expires_in" out of the answers.
  explicit FakeLinkPairing(std::optional<int> expiresIn) : expiresIn_(expiresIn) {}

  // The answer to a pairing request, or none for any other request.
  std::optional<CannedReply> answer(const ReceivedRequest& request);

  std::vector<IssuedLinkCode> codes() const;
  // From now on polls of the code get this JSON object.
  void settle(const std::string& code, std::string pollAnswer);

 private:
  const std::optional<int> expiresIn_;
  mutable std::mutex mutex_;
  std::vector<IssuedLinkCode> codes_;  // guarded by mutex_
};

}  // namespace test_support
