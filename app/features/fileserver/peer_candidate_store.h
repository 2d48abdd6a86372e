#pragma once

// Per peer device of a slot: the ways to reach it (LAN and tunnel addresses it published or
// that were found on the LAN, a peer-to-peer bridge, the relays), how each way fared, and
// whether direct ways are paused after repeated transfer failures.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/loop.h"

namespace app {

enum class PeerRoute { direct, tunnel, bridge, relay };

struct PeerCandidate {
  PeerRoute route = PeerRoute::relay;
  std::string baseUrl;
  // Names the way in the health table.
  std::string key;

  std::string toString() const { return key + " → " + baseUrl; }
  bool operator==(const PeerCandidate&) const = default;
};

// An endpoint a peer may name for itself: "host:port" or "t:host:port" with an IPv4 host that
// another machine can reach, so never loopback, link-local or unspecified.
bool isAcceptablePeerEndpoint(const std::string& endpoint);

class PeerCandidateStore {
 public:
  using Endpoints = std::map<std::string, std::vector<std::string>>;

  static constexpr int pausePasses = 10;
  static constexpr int failureStreakToPause = 3;

  std::vector<PeerCandidate> candidatesFor(const std::string& peer,
                                           const std::vector<std::string>& relayUrls) const;
  void noteSuccess(const std::string& peer, const PeerCandidate& candidate,
                   std::optional<std::int64_t> rttMs = {}, bool countHit = true);
  void noteFailure(const std::string& peer, const PeerCandidate& candidate);
  void notePassResult(std::int64_t failures, bool reached);

  void noteDirectEndpoints(const std::string& peer, const std::vector<std::string>& endpoints);
  void noteDiscoveredEndpoint(const std::string& peer, const std::string& endpoint);
  void noteBridgeEndpoint(const std::string& peer, const std::string& address);
  void noteNetworkChanged() { health_.clear(); }
  void importEndpoints(const Endpoints& stored);
  Endpoints exportEndpoints() const { return direct_; }

  std::int64_t hits(PeerRoute route) const { return hits_[static_cast<int>(route)]; }
  std::int64_t directHits() const;
  int directPause() const { return directPause_; }

 private:
  struct Health {
    int failures = 0;
    std::optional<ui::TimePoint> backoffUntil;
    std::optional<std::int64_t> rttMs;
  };
  const Health* healthOf(const std::string& peer, const PeerCandidate& candidate) const;
  bool backedOff(const Health* health) const;
  void forgetHealth(const std::string& peer, const std::vector<std::string>& keyPrefixes);

  Endpoints direct_;
  std::map<std::string, Health> health_;
  std::map<std::string, std::string> bridges_;
  int directPause_ = 0;
  int failureStreak_ = 0;
  std::array<std::int64_t, 4> hits_{};
};

}  // namespace app
