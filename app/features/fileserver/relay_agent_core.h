/*
 * Holds the state that the agent's methods, timers and coroutines work on together, owned through
 * a shared pointer so that it lasts until the last operation is done. Connection state comes
 * first, then the requests and the byte counts that limit them. A request enters pending with its
 * head, joins forwarding when its upload starts and leaves pending when its end arrives.
 */
#pragma once

// Inside the relay agent: its state, shared with the operations still under way, which may
// outlive the agent.

#include <boost/json/object.hpp>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/fileserver/relay_agent.h"
#include "app/features/fileserver/relay_frame.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"

namespace platform::http {
class WebSocketClient;
}

namespace app {

struct RemoteAccessAgent::Core : std::enable_shared_from_this<Core> {
  Core(RelayAgentConfig c, RelayTransport t)
      : config(std::move(c)),
        transport(std::move(t)),
        client(platform::http::HttpClientOptions{transport.trustedCaPem}) {}

  // One relayed request from its head on; its body pieces wait here until the local upload
  // takes them.
  struct RelayedRequest {
    std::uint32_t id = 0;
    // Order of arrival given by the agent, used to find the oldest request because ids are chosen
    // by the relay.
    std::uint64_t sequence = 0;
    boost::json::object head;
    // The connection the request came on; replies go there and are discarded once it is no longer
    // current.
    std::shared_ptr<platform::http::WebSocketClient> socket;
    std::deque<std::string> pieces;
    // Bytes received and not yet released; it also serves as the exact body length when the end
    // arrives before the upload starts.
    std::size_t queued = 0;
    bool ended = false;
    bool started = false;
    // Set by abandon and not taken back; the upload may still hold the request and must stop when
    // it sees this.
    bool dropped = false;
    std::optional<ui::Completer<void>> waiter;
  };

  void connect();
  ui::Task<void> connectOnce();
  ui::Task<void> listen(std::shared_ptr<platform::http::WebSocketClient> mine);
  std::string query() const;
  void forgetSocket();
  void onClosed();
  void scheduleReconnect();
  void halt();

  void onMessage(bool binary, std::string_view bytes);
  void dispatch(std::uint8_t type, std::uint32_t id, std::string_view payload);
  ui::Task<void> holdBack();
  RelayedRequest* heaviest();
  bool evictOldestPending();
  void startForward(const std::shared_ptr<RelayedRequest>& request);
  ui::Task<void> forward(std::shared_ptr<RelayedRequest> request);
  platform::http::Headers localHeaders(const RelayedRequest& request, std::string& prefix) const;
  void send(const std::shared_ptr<platform::http::WebSocketClient>& socket, RelayFrameType type,
            std::uint32_t id, std::string_view payload = {});
  ui::Task<bool> sendAndWait(std::shared_ptr<platform::http::WebSocketClient> socket,
                             RelayFrameType type, std::uint32_t id, std::string payload);
  void wake(RelayedRequest& request);
  void release(RelayedRequest& request, std::size_t bytes);
  void abandon(RelayedRequest& request);
  void dropAll();

  ui::Task<void> postWake();

  RelayAgentConfig config;
  // Must stay declared before client, whose initializer reads trustedCaPem from this member.
  RelayTransport transport;
  platform::http::HttpClient client;

  bool isRunning = false;
  bool connecting = false;
  // Set only while an attempt counts as running; isDeadFor measures its age.
  std::optional<ui::TimePoint> attemptStart;
  std::shared_ptr<platform::http::WebSocketClient> socket;
  std::optional<std::string> current;
  std::vector<std::string> ranked;
  std::size_t position = 0;
  // The next wait, not the last one: scheduleReconnect doubles it after arming the timer.
  int delayMs = 1000;
  ui::Timer reconnectTimer;
  int preferredFailures = 0;
  bool reportedUnreachable = false;
  std::optional<ui::TimePoint> connectedAt;
  std::optional<ui::TimePoint> lastMessage;
  ui::Timer wakeTimer;

  // Requests whose end has not arrived, by relay id; one that has started is in forwarding as
  // well.
  std::map<std::uint32_t, std::shared_ptr<RelayedRequest>> pending;
  std::vector<std::shared_ptr<RelayedRequest>> forwarding;
  std::uint64_t sequence = 0;
  // Moves in step with each request's queued: dispatch adds to both, release subtracts from both.
  std::size_t queuedAll = 0;
  // Present only while holdBack waits; release completes and empties it.
  std::optional<ui::Completer<void>> drained;
};

}  // namespace app
