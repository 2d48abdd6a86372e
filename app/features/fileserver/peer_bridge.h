#pragma once

// Plain HTTP between two devices over a WebRTC message link, as relay frames. The client
// serves on 127.0.0.1 and sends every request it takes over the link; the responder replays
// each request against its own WebDAV server on 127.0.0.1 and streams the answer back.
// Bodies stream both ways in pieces of at most 64 KiB with their frame, each sender waiting for
// room on the link; nothing holds a whole body. The responder adds no credentials of its own: a
// request from a peer is authenticated by the server like any other.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/features/fileserver/relay_frame.h"
#include "app/features/fileserver/webrtc_peer_link.h"
#include "ui/loop/future.h"
#include "ui/loop/stream.h"
#include "ui/loop/task.h"

namespace platform::http {
class HttpServer;
class ServerExchange;
}  // namespace platform::http

namespace app {

// A frame is one data-channel message, and the stack takes none over 64 KiB: the header
// comes out of the piece.
inline constexpr std::size_t kBridgePiece = 65536 - kRelayFrameHeader;
inline constexpr const char* kBridgeClosedText = "канал до соседа закрыт";

class PeerBridgeClient : public std::enable_shared_from_this<PeerBridgeClient> {
 public:
  // What one answer may hold waiting for the local caller before it is failed.
  static constexpr std::size_t kAnswerBacklog = 8 * 1024 * 1024;

  explicit PeerBridgeClient(std::shared_ptr<WebRtcPeerLink> link);
  ~PeerBridgeClient();

  // Gives the base URL, binding only the first time.
  std::string start();
  std::string baseUrl() const;
  // Completes once the local server has closed and its requests have wound down.
  ui::Future<void> stop();
  std::size_t pendingRequests() const { return pending_.size(); }

  struct Pending;

 private:
  ui::Task<void> serve(platform::http::ServerExchange& exchange);
  void onFrame(const std::string& message);
  void failAll();

  std::shared_ptr<WebRtcPeerLink> link_;
  std::unique_ptr<platform::http::HttpServer> server_;
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Pending>> pending_;
  ui::Subscription subscription_;
};

class PeerBridgeResponder : public std::enable_shared_from_this<PeerBridgeResponder> {
 public:
  // Requests under way at once; a head beyond them is refused with frame 7.
  static constexpr std::size_t kMaxInFlight = 256;
  // Body bytes one request may hold waiting for the local server before it is failed.
  static constexpr std::size_t kBodyBacklog = 8 * 1024 * 1024;

  PeerBridgeResponder(std::shared_ptr<WebRtcPeerLink> link, int localPort);
  ~PeerBridgeResponder();

  void start();
  void stop();
  int localPort() const { return localPort_; }

  struct InFlight;

 private:
  void onFrame(const std::string& message);
  ui::Task<void> proxy(std::shared_ptr<InFlight> request);
  // Once the link has room: false, with the local exchange ended, when the request or the link
  // went meanwhile.
  ui::Task<bool> sendWhenRoom(InFlight& request, std::string frame);
  void send(RelayFrameType type, std::uint32_t id, std::string_view payload = {});

  std::shared_ptr<WebRtcPeerLink> link_;
  int localPort_;
  std::map<std::uint32_t, std::shared_ptr<InFlight>> inFlight_;
  ui::Subscription subscription_;
  bool stopped_ = false;
};

}  // namespace app
