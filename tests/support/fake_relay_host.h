#pragma once

// A stand-in for one of the service's relay hosts, on 127.0.0.1 (or the address given) with TLS and
// a thread of its own: agents connect to "/fs-agent" over a WebSocket; a public request to
// "/fs/<token>/…" (or
// "/fs/<token>/<device>/…") is handed to the agent as relay frames and its answer frames are
// turned back into the HTTP reply, streamed both ways; "/fs-wake/<token>" fans a wake frame
// out to the token's other agents; "/fs-relay-health" answers for latency measurements.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_pki.h"

namespace test_support {

struct FrameFromAgent {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::size_t size = 0;
  // Kept for all but body pieces.
  std::string payload;
};

class FakeRelayHost {
 public:
  explicit FakeRelayHost(CertifiedKey certificate = localhostCertificate(),
                         const std::string& bindAddress = "127.0.0.1", std::uint16_t port = 0);
  ~FakeRelayHost();
  FakeRelayHost(const FakeRelayHost&) = delete;
  FakeRelayHost& operator=(const FakeRelayHost&) = delete;

  std::uint16_t port() const;
  // "<address>:<port>", as an agent's relay list names it.
  std::string address() const;
  std::string publicUrl(const std::string& path) const;

  // Agents whose socket is open now.
  int agentsConnected() const;
  // The decoded query of every agent connection made so far.
  std::vector<std::map<std::string, std::string>> agentConnections() const;
  // Closes every agent's socket, or only those of agents that named that device.
  void dropAgents(const std::string& device = {});
  // While refused, the WebSocket upgrade is answered with 503.
  void refuseAgents(bool refuse);
  // WebSocket upgrades asked for at "/fs-agent", refused ones included.
  int agentAttempts() const;
  // A raw message to every connected agent.
  void sendToAgents(std::string bytes, bool binary = true);
  std::vector<FrameFromAgent> framesFromAgents() const;
  // The targets of the wake posts received.
  std::vector<std::string> wakePosts() const;
  // The status of "/fs-relay-health"; 200 until set.
  void setHealthStatus(int status);
  // Public requests whose target contains `needle` get `status` without reaching an agent.
  void answerDirectly(std::string needle, int status);
  void stopAnsweringDirectly();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace test_support
