/*
 * Answers requests from a table keyed by method and target, filled from a JSON fixture file at
 * construction and changeable by tests while the server runs. The server's thread calls answer(),
 * which asks the pairing fake first if one is installed, then the table, and falls back to 404.
 * The test's thread and the server's thread meet at mutex_, which guards both sources.
 */
#include "tests/support/fake_service/fake_billing_service.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {
namespace {

CannedReply jsonReply(int status, std::string body) {
  HeaderList headers;
  // A null fixture body arrives here as an empty string and goes out with no Content-Type.
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return {status, std::move(headers), std::move(body)};
}

std::map<std::string, CannedReply> loadFixtures() {
  std::ifstream file(FAKE_SERVICE_FIXTURES);
  if (!file) throw std::runtime_error("cannot read " FAKE_SERVICE_FIXTURES);
  std::stringstream text;
  text << file.rdbuf();
  std::map<std::string, CannedReply> replies;
  const boost::json::value fixtures = boost::json::parse(text.str());
  for (const auto& [request, reply] : fixtures.as_object()) {
    const auto& body = reply.at("body");
    replies[std::string(request)] = jsonReply(static_cast<int>(reply.at("status").to_number<int>()),
                                              body.is_null() ? "" : boost::json::serialize(body));
  }
  return replies;
}

}  // namespace

FakeBillingService::FakeBillingService() : replies_(loadFixtures()) {
  server_.setHandler([this](const ReceivedRequest& request) { return answer(request); });
}

void FakeBillingService::setReply(const std::string& method, const std::string& path,
                                  CannedReply reply) {
  std::lock_guard lock(mutex_);
  // The match is exact, query included: a reply set for "GET /a" does not serve "GET /a?b=1".
  replies_[method + " " + path] = std::move(reply);
}

void FakeBillingService::setJsonReply(const std::string& method, const std::string& path,
                                      int status, std::string json) {
  setReply(method, path, jsonReply(status, std::move(json)));
}

FakeLinkPairing& FakeBillingService::servePairing(std::optional<int> expiresIn) {
  std::lock_guard lock(mutex_);
  // A second call destroys the earlier pairing object, so a reference returned before it must no
  // longer be used.
  pairing_ = std::make_unique<FakeLinkPairing>(expiresIn);
  return *pairing_;
}

CannedReply FakeBillingService::answer(const ReceivedRequest& request) {
  std::lock_guard lock(mutex_);
  if (pairing_) {
    // No value means the request is not about pairing, and the table gets its turn.
    if (auto reply = pairing_->answer(request)) return *std::move(reply);
  }
  auto found = replies_.find(request.method + " " + request.target);
  if (found == replies_.end()) return jsonReply(404, R"({"detail":"Not Found"})");
  return found->second;
}

}  // namespace test_support
