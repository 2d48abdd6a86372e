#pragma once

// Peer connections with data channels, on the core's loop. Every callback (candidates,
// channels, states, messages, low buffer) runs as a handler on the loop that made the
// connection, never on the stack's own threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/loop/task.h"

namespace platform::webrtc {

class WebRtcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SessionDescription {
  std::string sdp;
  // "offer" or "answer".
  std::string type;
};

struct IceCandidate {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<int> sdpMLineIndex;
};

struct PeerConnectionConfig {
  // "stun://host:port".
  std::optional<std::string> stunServer;
  // "turn://user:password@host:port?transport=udp".
  std::vector<std::string> turnServers;
};

enum class ChannelState { open, closed };

class DataChannel {
 public:
  virtual ~DataChannel() = default;
  // Takes the bytes over without copying them. Throws WebRtcError when the stack refuses the
  // message.
  virtual void send(std::string bytes) = 0;
  virtual std::uint64_t bufferedAmount() const = 0;
  virtual void setBufferedAmountLowThreshold(std::uint64_t bytes) = 0;
  virtual void onBufferedAmountLow(std::function<void()> fn) = 0;
  virtual void onMessage(std::function<void(bool binary, std::string bytes)> fn) = 0;
  // A channel that is already open when the callback is set reports it at once.
  virtual void onState(std::function<void(ChannelState)> fn) = 0;
  virtual void close() = 0;
};

enum class ConnectionState { other, connected, failed, closed };

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;
  virtual void onIceCandidate(std::function<void(const IceCandidate&)> fn) = 0;
  virtual void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> fn) = 0;
  virtual void onConnectionState(std::function<void(ConnectionState)> fn) = 0;

  // Ordered and reliable, binary messages of at most 65,536 bytes.
  virtual std::shared_ptr<DataChannel> createDataChannel(const std::string& label) = 0;
  // Each throws WebRtcError when the stack refuses.
  virtual ui::Task<SessionDescription> createOffer() = 0;
  virtual ui::Task<SessionDescription> createAnswer() = 0;
  virtual ui::Task<void> setLocalDescription(SessionDescription description) = 0;
  virtual ui::Task<void> setRemoteDescription(SessionDescription description) = 0;
  virtual void addIceCandidate(const IceCandidate& candidate) = 0;
  // Stops the stack's threads; no callback runs afterwards.
  virtual void close() = 0;
};

using PeerConnectionFactory =
    std::function<std::shared_ptr<PeerConnection>(const PeerConnectionConfig&)>;

// GStreamer's webrtcbin. Throws WebRtcError when the plug-ins are missing.
std::shared_ptr<PeerConnection> createPeerConnection(const PeerConnectionConfig& config);

}  // namespace platform::webrtc
