/*
 * Keeps a list of issued codes and answers the pairing endpoints from it. A POST appends an entry
 * and returns its code, secret and payload; a poll finds the entry by code and secret, counts
 * itself, and returns the pending answer or the one settle() stored. The mutex covers the list
 * because requests arrive on the server's thread while a test reads and settles codes from its
 * own.
 */
#include "tests/support/fake_service/fake_link_pairing.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace test_support {
namespace {

CannedReply json(int status, std::string body) {
  return {status, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
}

// The value of one query parameter, "+" and "%XX" decoded.
std::string queryValue(const std::string& target, const std::string& name) {
  const auto query = target.find('?');
  if (query == std::string::npos) return {};
  std::size_t at = query + 1;
  while (at <= target.size()) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    const auto equals = pair.find('=');
    // A parameter without "=" is passed over even when its name matches.
    if (pair.substr(0, equals) == name && equals != std::string::npos) {
      std::string value;
      for (std::size_t i = equals + 1; i < pair.size(); ++i) {
        if (pair[i] == '+') {
          value += ' ';
        } else if (pair[i] == '%' && i + 2 < pair.size()) {
          // The issued secrets hold "/", "&" and "=", so they rely on this decoding: "s%2F1%26%3D"
          // becomes "s/1&=". A "%" with fewer than two characters after it is kept as it stands.
          value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += pair[i];
        }
      }
      return value;
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

std::optional<CannedReply> FakeLinkPairing::answer(const ReceivedRequest& request) {
  std::lock_guard lock(mutex_);
  const bool offer = request.target == "/app/link/offer";
  if (request.method == "POST" && (offer || request.target == "/app/link/request")) {
    // Both endpoints share one numbering and entries are never removed, so no code repeats: the
    // first is LNK-1 with the secret "s/1&=".
    const std::string n = std::to_string(codes_.size() + 1);
    IssuedLinkCode issued{offer, "LNK-" + n,
                          "s/" + n + "&=", "skelvan://link?code=LNK-" + n + "&v=1", request.body};
    boost::json::object body{
        {"code", issued.code}, {"secret", issued.secret}, {"payload", issued.payload}};
    if (expiresIn_) body["expires_in"] = *expiresIn_;
    // Moved last, because the body above copies its strings from this entry.
    codes_.push_back(std::move(issued));
    return json(200, boost::json::serialize(body));
  }
  if (request.method == "GET" && request.target.starts_with("/app/link/poll?")) {
    const std::string code = queryValue(request.target, "code");
    const std::string secret = queryValue(request.target, "secret");
    for (IssuedLinkCode& issued : codes_) {
      if (issued.code != code || issued.secret != secret) continue;
      // Polls are counted after settling as well as before.
      ++issued.polls;
      return json(200, issued.settled.value_or(R"({"status":"pending"})"));
    }
    return json(404, R"({"detail":"Code not found"})");
  }
  return std::nullopt;
}

std::vector<IssuedLinkCode> FakeLinkPairing::codes() const {
  std::lock_guard lock(mutex_);
  return codes_;
}

void FakeLinkPairing::settle(const std::string& code, std::string pollAnswer) {
  std::lock_guard lock(mutex_);
  for (IssuedLinkCode& issued : codes_) {
    // A code that was never issued changes nothing, and settling again replaces the earlier
    // answer.
    if (issued.code == code) issued.settled = pollAnswer;
  }
}

}  // namespace test_support
