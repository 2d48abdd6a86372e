#pragma once

// The service's HTTPS API on loopback: it answers the documented endpoints from fixtures.json
// (a client id of 0f6b9d52-3c1e-4d7a-9a57-4c7f2f1a8e10 is known, any other is not) and
// whatever a test puts in their place. Unknown requests get 404 {"detail": "Not Found"}.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tests/support/fake_service/fake_link_pairing.h"
#include "tests/support/loopback_http_server.h"

namespace test_support {

inline constexpr const char* kKnownClientId = "0f6b9d52-3c1e-4d7a-9a57-4c7f2f1a8e10";

class FakeBillingService {
 public:
  FakeBillingService();

  // The server itself: its behaviour, holding, and what reached it.
  LoopbackHttpServer& server() { return server_; }
  std::string baseUrl() const { return server_.baseUrl(); }

  // Replaces the answer to "<method> <path with query>".
  void setReply(const std::string& method, const std::string& path, CannedReply reply);
  // The same with a JSON body, sent as "application/json; charset=utf-8".
  void setJsonReply(const std::string& method, const std::string& path, int status,
                    std::string json);
  // From now on pairing codes are issued and polled as the service does, in place of the
  // fixed answers.
  FakeLinkPairing& servePairing(std::optional<int> expiresIn = std::nullopt);

 private:
  CannedReply answer(const ReceivedRequest& request);

  std::mutex mutex_;
  std::map<std::string, CannedReply> replies_;  // guarded by mutex_
  std::unique_ptr<FakeLinkPairing> pairing_;    // guarded by mutex_
  LoopbackHttpServer server_;                   // last: its thread uses the members above
};

}  // namespace test_support
