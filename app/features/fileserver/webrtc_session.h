#pragma once

// One WebRTC peer connection to one device, signalled through the relay. Each side opens a
// data channel of its own ("skeldav") and receives the other's: the own channel carries this
// side's requests, the other's channel carries the answers to the peer's.
// What a peer signals is checked before it reaches the stack: a description that does not
// parse, a candidate that names no routable address, or more candidates than any real peer
// has, closes this session and no other.

#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/features/fileserver/webrtc_peer_link.h"
#include "platform/webrtc/webrtc.h"
#include "ui/loop/future.h"

namespace app {

using P2pSignalSender = std::function<bool(const boost::json::object&)>;

// The relay's ICE server objects ("urls" or "url", "username", "credential") in the stack's
// form: the first STUN server, every TURN server.
platform::webrtc::PeerConnectionConfig iceConfigFrom(
    const std::vector<boost::json::object>& iceServers);

// Whether a peer's candidate may be tried: an IP address that is neither loopback, multicast,
// broadcast nor unspecified. Host names are refused too: a peer may not make this device look
// names up.
bool acceptableCandidate(std::string_view candidate);

class WebRtcSession : public std::enable_shared_from_this<WebRtcSession> {
 public:
  static constexpr const char* kLabel = "skeldav";
  static constexpr std::size_t kMaxDescription = 64 * 1024;
  static constexpr int kMaxRemoteCandidates = 64;

  WebRtcSession(std::string to, P2pSignalSender sendSignal,
                std::vector<boost::json::object> iceServers,
                platform::webrtc::PeerConnectionFactory factory, WebRtcPeerLink::Log log = {});
  ~WebRtcSession();

  // Offering side.
  ui::Task<void> start();
  ui::Task<void> acceptOffer(boost::json::object signal);
  ui::Task<void> acceptAnswer(boost::json::object signal);
  void addIce(const boost::json::object& signal);
  void close();

  // Complete once; fail when the session closes first.
  ui::Future<std::shared_ptr<WebRtcPeerLink>> ownLink() const { return ownLink_.future(); }
  ui::Future<std::shared_ptr<WebRtcPeerLink>> remoteLink() const { return remoteLink_.future(); }
  bool closed() const { return closed_; }
  const std::string& to() const { return to_; }

 private:
  platform::webrtc::PeerConnection& connection();
  void openOwnChannel();
  ui::Task<void> applyRemote(const boost::json::object& signal);
  void sendDescription(const platform::webrtc::SessionDescription& description);

  std::string to_;
  P2pSignalSender sendSignal_;
  std::vector<boost::json::object> iceServers_;
  platform::webrtc::PeerConnectionFactory factory_;
  WebRtcPeerLink::Log log_;
  std::shared_ptr<platform::webrtc::PeerConnection> peerConnection_;
  std::shared_ptr<platform::webrtc::DataChannel> ownChannel_;
  ui::Completer<std::shared_ptr<WebRtcPeerLink>> ownLink_;
  ui::Completer<std::shared_ptr<WebRtcPeerLink>> remoteLink_;
  int remoteCandidates_ = 0;
  // Candidates wait for their descriptions: this side's until its offer or answer has gone, so
  // that the peer has a session to add them to; the peer's until both descriptions are set
  // (webrtcbin loses candidates given to an answering side before its answer is set).
  bool descriptionSent_ = false;
  std::vector<boost::json::object> earlyLocal_;
  bool remoteSet_ = false;
  bool localSet_ = false;
  void addEarlyCandidates();
  std::vector<platform::webrtc::IceCandidate> earlyRemote_;
  bool closed_ = false;
};

}  // namespace app
