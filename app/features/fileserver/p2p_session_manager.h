#pragma once

// The slot's WebRTC peer links: one record per peer device, each with at most one session,
// the bridge client over this side's channel and the responder over the peer's. The device
// with the smaller key offers; the other only invites it to. Signals travel through the relay
// agent, which also hands out the ICE servers.

#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/fileserver/peer_bridge.h"
#include "app/features/fileserver/peer_candidate_store.h"
#include "app/features/fileserver/webrtc_session.h"
#include "platform/webrtc/webrtc.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"

namespace app {

class P2pSessionManager : public std::enable_shared_from_this<P2pSessionManager> {
 public:
  static constexpr auto kIceReuse = std::chrono::hours(6);
  static constexpr auto kIceWait = std::chrono::seconds(4);
  static constexpr auto kPauseAfterSilence = std::chrono::minutes(30);
  static constexpr auto kChannelWait = std::chrono::seconds(10);
  static constexpr auto kCooldown = std::chrono::seconds(900);

  struct Options {
    P2pSignalSender sendSignal;
    std::function<int()> localPort;
    std::function<void(const std::string&)> log;
    platform::webrtc::PeerConnectionFactory factory = platform::webrtc::createPeerConnection;
  };

  // The store belongs to the slot's sync side; the manager never keeps it alive.
  P2pSessionManager(std::weak_ptr<PeerCandidateStore> store, Options options);
  ~P2pSessionManager();

  // "127.0.0.1:<port>" of the bridge to the peer, or nothing.
  ui::Task<std::optional<std::string>> ensureBridge(std::string peer);
  bool available() const;
  ui::Task<void> onSignal(boost::json::object signal);
  ui::Task<void> stopAll();

  void setMyDevice(std::string device) { myDevice_ = std::move(device); }
  const std::string& myDevice() const { return myDevice_; }

  struct Peer {
    std::shared_ptr<WebRtcSession> session;
    std::shared_ptr<PeerBridgeClient> client;
    std::shared_ptr<PeerBridgeResponder> responder;
    std::optional<std::string> bridgeAddress;
    std::optional<ui::TimePoint> retryAfter;
    bool connecting = false;
  };
  const Peer* peer(const std::string& device) const;

 private:
  ui::Task<std::optional<std::vector<boost::json::object>>> ensureIceServers();
  ui::Task<void> dropPeer(std::string peer, bool cooldown = false);
  std::string openBridge(const std::string& peer, Peer& record,
                         std::shared_ptr<WebRtcPeerLink> link);
  void respondOver(const std::string& peer, const std::shared_ptr<WebRtcSession>& session);
  std::shared_ptr<WebRtcSession> newSession(const std::string& peer);
  void note(const std::string& line) const;

  std::weak_ptr<PeerCandidateStore> store_;
  void noteBridge(const std::string& peer, const std::string& address);
  Options options_;
  std::map<std::string, Peer> peers_;
  std::optional<std::vector<boost::json::object>> iceServers_;
  std::optional<ui::TimePoint> iceFetchedAt_;
  std::optional<ui::TimePoint> unavailableSince_;
  std::optional<ui::Completer<std::optional<std::vector<boost::json::object>>>> pendingIce_;
  std::string myDevice_;
};

}  // namespace app
