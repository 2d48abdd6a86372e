#pragma once

// The relay agent: one outgoing WebSocket to a relay host through which the slot's local
// WebDAV server (or one folder share of it) answers requests made at the relay's public path.
// Each relayed request is replayed against the server on 127.0.0.1 with its body streamed in
// bounded pieces both ways; the same socket carries wake notices and peer-to-peer signals.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace platform::http {
class HttpClient;
}

namespace app {

// What a latency measurement gives for a relay that did not answer: 2 to the 30th.
inline constexpr std::int64_t kRelayUnreachableMs = std::int64_t{1} << 30;

struct RelayAgentConfig {
  // The slot's device key; "folder" for a folder share's agent.
  std::string deviceId;
  std::string name;
  std::string lang;
  int localPort = 0;
  // With the relay address, after every successful connection.
  std::function<void(const std::string&)> onRelay;
  std::optional<std::string> preferredRelay;
  // Host names with an optional ":port".
  std::vector<std::string> relays;
  std::string slotAddress;
  std::string token;
  std::string authUser;
  std::string authPass;
  std::string baseSubpath;
  bool readOnly = false;
  bool share = false;
  bool syncEnabled = true;
  std::function<void()> onConnected;
  std::function<void()> onWake;
  std::function<void()> onRelayReachable;
  std::function<void(const std::string&)> onRelayUnreachable;
  std::function<void(const boost::json::object&)> onP2pSignal;
};

// How the relays are reached: the system's trust store unless tests bring their own CA.
struct RelayTransport {
  std::string trustedCaPem;
};

class RemoteAccessAgent {
 public:
  explicit RemoteAccessAgent(RelayAgentConfig config, RelayTransport transport = {});
  ~RemoteAccessAgent();
  RemoteAccessAgent(const RemoteAccessAgent&) = delete;
  RemoteAccessAgent& operator=(const RemoteAccessAgent&) = delete;

  // Begins connecting and returns without waiting for a connection.
  ui::Task<void> start();
  // For good: a stopped agent is replaced, never started again.
  ui::Task<void> stop();
  void kick();
  ui::Task<void> forceReconnect();

  static bool isStaleFor(bool hasSocket, std::optional<ui::TimePoint> lastMessage,
                         ui::TimePoint now);
  static bool isDeadFor(std::optional<ui::TimePoint> attemptStart, bool hasSocket,
                        ui::TimePoint now, bool reconnectPending, bool running);
  bool looksStale() const;
  bool looksDead() const;

  // Wake posts to every relay now and once more 12 s after the last call.
  void notifyIndexChanged();
  bool sendP2pSignal(const boost::json::object& signal);
  // Whether the relay reaches this device's server; nothing when that could not be told.
  ui::Task<std::optional<bool>> probeAddressable();

  static ui::Task<std::int64_t> pingRelayHealth(std::string relay, RelayTransport transport = {});
  // The relays to try, in order.
  static std::vector<std::string> orderedRelays(const std::vector<std::string>& relays,
                                                const std::optional<std::string>& preferred);
  // An empty POST that never fails.
  static ui::Task<void> fireAndForgetPost(platform::http::HttpClient& client, std::string url);

  // One message as it came from the relay, and one decoded frame.
  void handleMessage(bool binary, std::string_view bytes);
  void dispatchFrame(std::uint8_t type, std::uint32_t id, std::string_view payload);

  std::optional<std::string> currentRelay() const;
  bool hasSocket() const;
  std::optional<ui::TimePoint> lastMessageAt() const;
  bool running() const;
  // Requests whose head has come and whose end has not.
  std::size_t pendingRequests() const;
  // A connection attempt is under way.
  bool attemptUnderWay() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace app
