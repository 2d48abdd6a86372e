/*
 * Builds a peer connection on first use and trades descriptions and ICE candidates with one peer
 * until two data channels stand. The offering side runs start() and later acceptAnswer(); the
 * other side runs acceptOffer(). Both feed the peer's candidates to addIce(). Candidates found too
 * early are held in two lists, and the three flags for descriptions sent and set decide when each
 * list is let go. The links come out through two completers, one filled when the own channel
 * opens, the other when the peer's arrives. close() ends it all once, and failures in the
 * handshake lead there too.
 */
#include "app/features/fileserver/webrtc_session.h"

#include <arpa/inet.h>

#include <sstream>

#include "app/core/util/text.h"
#include "app/core/webdav/dav_path.h"

namespace app {

namespace {

using platform::webrtc::ChannelState;
using platform::webrtc::ConnectionState;
using platform::webrtc::SessionDescription;

// Lives in the unnamed namespace, so code elsewhere can catch it only as std::runtime_error or a
// base of that.
class SessionClosed : public std::runtime_error {
 public:
  SessionClosed() : std::runtime_error("сессия закрыта") {}
};

// A missing key and a value of another type both give "", so callers test for one case and
// malformed signals do not throw here.
std::string text(const boost::json::object& object, std::string_view key) {
  auto* value = object.if_contains(key);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

// Each key may hold one string or an array of strings; other values are skipped. With both keys
// present the "urls" entries come first, which matters to a caller that keeps the first match.
std::vector<std::string> urlsOf(const boost::json::object& server) {
  std::vector<std::string> urls;
  for (auto key : {"urls", "url"}) {
    auto* value = server.if_contains(key);
    if (!value) continue;
    if (value->is_string()) urls.emplace_back(value->as_string());
    if (value->is_array()) {
      for (const auto& url : value->as_array()) {
        if (url.is_string()) urls.emplace_back(url.as_string());
      }
    }
  }
  return urls;
}

}  // namespace

platform::webrtc::PeerConnectionConfig iceConfigFrom(
    const std::vector<boost::json::object>& iceServers) {
  platform::webrtc::PeerConnectionConfig config;
  for (const auto& server : iceServers) {
    for (const auto& url : urlsOf(server)) {
      if (url.starts_with("stun:") && !config.stunServer) {
        config.stunServer = "stun://" + url.substr(5);
      } else if (url.starts_with("turn:")) {
        auto user = text(server, "username");
        auto credential = text(server, "credential");
        // User and credential are encoded because a raw ":" or "@" in them would be read as a
        // separator of this URI.
        config.turnServers.push_back("turn://" + webdav::encodeUriComponent(user) + ":" +
                                     webdav::encodeUriComponent(credential) + "@" + url.substr(5));
      }
    }
  }
  return config;
}

bool acceptableCandidate(std::string_view candidate) {
  // "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> …"
  std::istringstream words{std::string(candidate)};
  std::string field, address;
  // The address is the fifth word, so each word read replaces the one before and the loop stops
  // after five.
  for (int i = 0; i < 5 && words >> field; ++i) address = field;
  if (address.empty()) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    auto host = ntohl(v4.s_addr);
    bool loopback = (host >> 24) == 127;
    bool multicast = (host >> 28) == 14;
    return !loopback && !multicast && host != 0 && host != 0xffffffffu;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    return !IN6_IS_ADDR_LOOPBACK(&v6) && !IN6_IS_ADDR_MULTICAST(&v6) &&
           !IN6_IS_ADDR_UNSPECIFIED(&v6) && !IN6_IS_ADDR_V4MAPPED(&v6);
  }
  return false;
}

WebRtcSession::WebRtcSession(std::string to, P2pSignalSender sendSignal,
                             std::vector<boost::json::object> iceServers,
                             platform::webrtc::PeerConnectionFactory factory,
                             WebRtcPeerLink::Log log)
    : to_(std::move(to)),
      sendSignal_(std::move(sendSignal)),
      iceServers_(std::move(iceServers)),
      factory_(std::move(factory)),
      log_(std::move(log)) {}

// The last owner is gone by now, so weak pointers held by the callbacks no longer lock and nothing
// calls back into the dying session.
WebRtcSession::~WebRtcSession() { close(); }

// Creates the connection on the first call and returns the same one afterwards. It throws once the
// session is closed, so a coroutine that wakes up after close() cannot build a new connection.
platform::webrtc::PeerConnection& WebRtcSession::connection() {
  if (closed_) throw SessionClosed();
  if (peerConnection_) return *peerConnection_;
  peerConnection_ = factory_(iceConfigFrom(iceServers_));
  // The session owns the connection and the connection holds these callbacks; a shared pointer in
  // them would form a cycle and keep both alive.
  std::weak_ptr<WebRtcSession> weak = weak_from_this();
  peerConnection_->onIceCandidate([weak](const platform::webrtc::IceCandidate& candidate) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    boost::json::object signal{
        {"kind", "ice"}, {"to", self->to_}, {"candidate", candidate.candidate}};
    signal["sdpMid"] = candidate.sdpMid ? boost::json::value(*candidate.sdpMid) : nullptr;
    signal["sdpMLineIndex"] =
        candidate.sdpMLineIndex ? boost::json::value(*candidate.sdpMLineIndex) : nullptr;
    if (self->descriptionSent_) {
      self->sendSignal_(signal);
    } else {
      self->earlyLocal_.push_back(std::move(signal));
    }
  });
  peerConnection_->onDataChannel([weak](std::shared_ptr<platform::webrtc::DataChannel> channel) {
    auto self = weak.lock();
    // A completer takes one result, so a second channel from the peer is ignored.
    if (!self || self->closed_ || self->remoteLink_.isCompleted()) return;
    self->remoteLink_.complete(WebRtcPeerLink::over(std::move(channel), self->log_));
  });
  peerConnection_->onConnectionState([weak](ConnectionState state) {
    auto self = weak.lock();
    // close() on the connection may itself report the closed state; the session's closed_ flag
    // turns that second call into a no-op.
    if (self && (state == ConnectionState::failed || state == ConnectionState::closed)) {
      self->close();
    }
  });
  return *peerConnection_;
}

void WebRtcSession::openOwnChannel() {
  ownChannel_ = connection().createDataChannel(kLabel);
  std::weak_ptr<WebRtcSession> weak = weak_from_this();
  ownChannel_->onState([weak](ChannelState state) {
    auto self = weak.lock();
    // The link is built only at the first report of open; later reports find the completer filled.
    if (!self || self->closed_ || state != ChannelState::open || self->ownLink_.isCompleted()) {
      return;
    }
    self->ownLink_.complete(WebRtcPeerLink::over(self->ownChannel_, self->log_));
  });
}

void WebRtcSession::sendDescription(const SessionDescription& description) {
  sendSignal_(boost::json::object{{"kind", description.type},
                                  {"to", to_},
                                  {"sdp", description.sdp},
                                  {"type", description.type}});
  // The flag goes up only after the description was handed over, so candidates never overtake it.
  // The waiting list is emptied before its signals are sent, so the loop walks a list nobody else
  // appends to.
  descriptionSent_ = true;
  for (auto& signal : std::exchange(earlyLocal_, {})) sendSignal_(signal);
}

void WebRtcSession::addEarlyCandidates() {
  // Called after either description is set; the call that finds both set hands the list over,
  // earlier ones leave it untouched.
  if (!remoteSet_ || !localSet_ || !peerConnection_) return;
  for (const auto& candidate : std::exchange(earlyRemote_, {})) {
    // A candidate the stack rejects is dropped alone and the rest are still tried.
    try {
      peerConnection_->addIceCandidate(candidate);
    } catch (...) {
    }
  }
}

ui::Task<void> WebRtcSession::start() {
  // Keeps the session alive while the coroutine is suspended, even if every outside owner lets go.
  auto self = shared_from_this();
  // The channel must exist before the offer is made, or the offer would describe no data channel.
  openOwnChannel();
  auto offer = co_await connection().createOffer();
  co_await connection().setLocalDescription(offer);
  localSet_ = true;
  // The awaits before this go through connection(), which throws on a closed session. After the
  // last await nothing else would notice, and an offer would go out for a dead session.
  if (closed_) throw SessionClosed();
  sendDescription(offer);
}

// The signal is taken by reference, so the caller must keep it alive across the await; both
// callers hold it by value in their own coroutine.
ui::Task<void> WebRtcSession::applyRemote(const boost::json::object& signal) {
  SessionDescription description{text(signal, "sdp"), text(signal, "type")};
  try {
    if (description.sdp.empty() || description.sdp.size() > kMaxDescription) {
      throw platform::webrtc::WebRtcError("session description empty or too long");
    }
    co_await connection().setRemoteDescription(std::move(description));
  } catch (...) {
    // Closing first makes waiters on either link fail as well, then the caller gets the original
    // error.
    close();
    throw;
  }
  remoteSet_ = true;
  addEarlyCandidates();
}

ui::Task<void> WebRtcSession::acceptOffer(boost::json::object signal) {
  auto self = shared_from_this();
  if (text(signal, "type") != "offer") {
    close();
    throw platform::webrtc::WebRtcError("an offer that is not one");
  }
  co_await applyRemote(signal);
  if (!ownLink_.isCompleted() && !ownChannel_) openOwnChannel();
  auto answer = co_await connection().createAnswer();
  co_await connection().setLocalDescription(answer);
  localSet_ = true;
  // On this side the call inside applyRemote() comes before the local description is set, so the
  // peer's early candidates are let go here.
  addEarlyCandidates();
  if (closed_) throw SessionClosed();
  sendDescription(answer);
}

ui::Task<void> WebRtcSession::acceptAnswer(boost::json::object signal) {
  auto self = shared_from_this();
  // An answer without a connection or after closing is ignored, while one of the wrong type closes
  // the session.
  if (!peerConnection_ || closed_) co_return;
  if (text(signal, "type") != "answer") {
    close();
    throw platform::webrtc::WebRtcError("an answer that is not one");
  }
  co_await applyRemote(signal);
}

void WebRtcSession::addIce(const boost::json::object& signal) {
  if (!peerConnection_ || closed_) return;
  auto* candidate = signal.if_contains("candidate");
  if (!candidate || candidate->is_null()) return;
  auto text = candidate->is_string() ? std::string(candidate->as_string()) : std::string();
  // The count covers queued and added candidates alike, so the 64th passes and the 65th closes the
  // session; this also bounds earlyRemote_. A candidate that is not a string became "" above,
  // names no address and is refused.
  if (++remoteCandidates_ > kMaxRemoteCandidates || !acceptableCandidate(text)) {
    if (log_) log_("[p2p] " + to_ + ": негодный кандидат ICE — сессия закрыта");
    close();
    return;
  }
  platform::webrtc::IceCandidate parsed{text, std::nullopt, std::nullopt};
  if (auto* mid = signal.if_contains("sdpMid"); mid && mid->is_string()) {
    parsed.sdpMid = std::string(mid->as_string());
  }
  if (auto* line = signal.if_contains("sdpMLineIndex"); line && line->is_number()) {
    auto index = line->to_number<double>();
    // The range is checked on the double because casting one that does not fit an int is
    // undefined. NaN fails the test too, and 2.7 becomes 2.
    if (index >= 0 && index < 64) parsed.sdpMLineIndex = static_cast<int>(index);
  }
  if (!remoteSet_ || !localSet_) {
    earlyRemote_.push_back(std::move(parsed));
    return;
  }
  try {
    peerConnection_->addIceCandidate(parsed);
  } catch (...) {
  }
}

void WebRtcSession::close() {
  if (closed_) return;
  // Set before anything is completed or closed, so callbacks and waiters that run meanwhile
  // already see a closed session.
  closed_ = true;
  auto failed = std::make_exception_ptr(SessionClosed());
  if (ownLink_.isCompleted()) {
    // The future is known to be complete, so its value is read directly without suspending.
    if (!ownLink_.future().hasError()) ownLink_.future().await_resume()->close();
  } else {
    ownLink_.completeError(failed);
  }
  if (remoteLink_.isCompleted()) {
    if (!remoteLink_.future().hasError()) remoteLink_.future().await_resume()->close();
  } else {
    remoteLink_.completeError(failed);
  }
  // The member is emptied before the connection closes, so code that runs during the close finds
  // no connection to use.
  if (auto connection = std::exchange(peerConnection_, nullptr)) {
    try {
      connection->close();
    } catch (...) {
    }
  }
  ownChannel_.reset();
}

}  // namespace app
