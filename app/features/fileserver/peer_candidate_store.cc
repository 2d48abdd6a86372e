/*
 * Decides which ways to a peer are worth trying and in what order. The note and import methods
 * feed two address tables, direct_ and bridges_, while the outcome of each attempt goes into
 * health_ under "peer|key"; candidatesFor combines them with the relay URLs it is given and leaves
 * out ways that are backing off. The key links it all: whoever reports a result has to pass a
 * candidate with the same key, or the result lands on another entry. notePassResult works apart
 * from this and pauses direct, tunnel and bridge ways for all peers at once.
 */
#include "app/features/fileserver/peer_candidate_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace app {

namespace {

// Used as the round trip of a way without a measurement, so that it sorts behind a measured one
// such as 40.
constexpr std::int64_t kNoRtt = 1'048'576;

PeerCandidate endpointCandidate(const std::string& endpoint) {
  if (endpoint.starts_with("t:")) {
    auto bare = endpoint.substr(2);
    return {PeerRoute::tunnel, "http://" + bare + "/", "tunnel:" + bare};
  }
  return {PeerRoute::direct, "http://" + endpoint + "/", "direct:" + endpoint};
}

// The host of an "https://host[:port]/..." URL; the whole URL when it has none.
std::string relayKeyOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "relay:" + url;
  auto start = scheme + 3;
  auto end = url.find_first_of(":/?#", start);
  auto host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (host.empty()) return "relay:" + url;
  return "relay:" + host;
}

std::optional<int> octet(std::string_view part) {
  if (part.empty() || part.size() > 3) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops at the first character it cannot read, so the end is compared too: "12x"
  // yields 12 but is refused, as is "256".
  if (error != std::errc() || end != part.data() + part.size() || value > 255) return std::nullopt;
  return value;
}

}  // namespace

// Takes the text after the last colon as the port and requires four dotted numbers before it. Host
// names and IPv6 addresses therefore fail, while private ranges such as 10.x and 192.168.x pass,
// being what a LAN uses.
bool isAcceptablePeerEndpoint(const std::string& endpoint) {
  std::string_view rest = endpoint;
  if (rest.starts_with("t:")) rest.remove_prefix(2);
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return false;
  int port = 0;
  auto portText = rest.substr(colon + 1);
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
      port > 65535) {
    return false;
  }
  auto host = rest.substr(0, colon);
  int parts[4];
  for (int i = 0; i < 4; ++i) {
    auto dot = host.find('.');
    // The first three parts need a dot after them and the fourth must have none: "10.0.5" fails at
    // its third part, "1.2.3.4.5" at its fourth.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    auto value = octet(host.substr(0, dot));
    if (!value) return false;
    parts[i] = *value;
    if (dot != std::string_view::npos) host.remove_prefix(dot + 1);
  }
  bool loopback = parts[0] == 127;
  bool linkLocal = parts[0] == 169 && parts[1] == 254;
  bool unspecified = parts[0] == 0;
  return !loopback && !linkLocal && !unspecified;
}

// The order is direct, tunnel, bridge, then relays in the order given. During a pause the relays
// are all that is left. The result can be empty when no relay URL is passed.
std::vector<PeerCandidate> PeerCandidateStore::candidatesFor(
    const std::string& peer, const std::vector<std::string>& relayUrls) const {
  std::vector<PeerCandidate> result;
  if (directPause_ == 0) {
    struct Noted {
      PeerCandidate candidate;
      std::int64_t rtt;
    };
    std::vector<Noted> noted;
    if (auto it = direct_.find(peer); it != direct_.end()) {
      for (const auto& endpoint : it->second) {
        auto candidate = endpointCandidate(endpoint);
        const auto* health = healthOf(peer, candidate);
        if (backedOff(health)) continue;
        noted.push_back({candidate, health && health->rttMs ? *health->rttMs : kNoRtt});
      }
    }
    // Route comes first, by its order in the enum, then round trip. The sort is stable, so ways
    // without a measurement stay in stored order, which puts a discovered address ahead of the
    // others.
    std::stable_sort(noted.begin(), noted.end(), [](const Noted& a, const Noted& b) {
      if (a.candidate.route != b.candidate.route) return a.candidate.route < b.candidate.route;
      return a.rtt < b.rtt;
    });
    for (auto& n : noted) result.push_back(std::move(n.candidate));
    if (auto it = bridges_.find(peer); it != bridges_.end()) {
      PeerCandidate bridge{PeerRoute::bridge, "http://" + it->second + "/", "bridge:" + it->second};
      if (!backedOff(healthOf(peer, bridge))) result.push_back(std::move(bridge));
    }
  }
  // If each relay is backing off, the first one is offered anyway, even when direct ways are in
  // the list: with r1 and r2 both failed, r1 comes back and r2 does not.
  std::optional<PeerCandidate> asideFirst;
  bool anyRelay = false;
  for (const auto& url : relayUrls) {
    PeerCandidate relay{PeerRoute::relay, url, relayKeyOf(url)};
    if (backedOff(healthOf(peer, relay))) {
      if (!asideFirst) asideFirst = relay;
      continue;
    }
    anyRelay = true;
    result.push_back(std::move(relay));
  }
  if (asideFirst && !anyRelay) result.push_back(std::move(*asideFirst));
  return result;
}

// Null means nothing has been noted for this way. The pointer leads into health_ and must not be
// kept past a change that erases the entry.
const PeerCandidateStore::Health* PeerCandidateStore::healthOf(
    const std::string& peer, const PeerCandidate& candidate) const {
  auto it = health_.find(peer + "|" + candidate.key);
  return it == health_.end() ? nullptr : &it->second;
}

bool PeerCandidateStore::backedOff(const Health* health) const {
  // The comparison is strict, so a way is usable again at the very moment its backoff ends.
  return health && health->backoffUntil && *health->backoffUntil > ui::Loop::current().now();
}

void PeerCandidateStore::noteSuccess(const std::string& peer, const PeerCandidate& candidate,
                                     std::optional<std::int64_t> rttMs, bool countHit) {
  auto& health = health_[peer + "|" + candidate.key];
  health.failures = 0;
  health.backoffUntil.reset();
  // Without a new measurement the earlier one stays.
  if (rttMs) health.rttMs = rttMs;
  // The route is the array index, so hits_ needs one slot per value of PeerRoute.
  if (countHit) ++hits_[static_cast<int>(candidate.route)];
}

void PeerCandidateStore::noteFailure(const std::string& peer, const PeerCandidate& candidate) {
  using namespace std::chrono_literals;
  static constexpr std::chrono::seconds backoffs[] = {60s, 300s, 900s, 1800s};
  auto& health = health_[peer + "|" + candidate.key];
  // The count before this failure picks the wait: 0 gives 60 s, 1 gives 300 s, 2 gives 900 s, and
  // 3 or more stay at 1800 s.
  int before = health.failures++;
  // After the backoff the way sorts as unmeasured until a success brings a new time.
  health.rttMs.reset();
  health.backoffUntil = ui::Loop::current().now() + backoffs[std::min(before, 3)];
}

// The pause is counted in passes, not in time. While it lasts, a pass just shortens it and its
// result is ignored; a pass that did not reach the peer leaves the streak alone. Three reached
// passes with failures in a row, say 2, 1 and 3, set the pause to 10.
void PeerCandidateStore::notePassResult(std::int64_t failures, bool reached) {
  if (directPause_ > 0) {
    --directPause_;
    return;
  }
  if (!reached) return;
  if (failures <= 0) {
    failureStreak_ = 0;
  } else if (++failureStreak_ >= failureStreakToPause) {
    directPause_ = pausePasses;
    failureStreak_ = 0;
  }
}

std::int64_t PeerCandidateStore::directHits() const {
  return hits(PeerRoute::direct) + hits(PeerRoute::tunnel) + hits(PeerRoute::bridge);
}

void PeerCandidateStore::forgetHealth(const std::string& peer,
                                      const std::vector<std::string>& keyPrefixes) {
  auto prefix = peer + "|";
  // The map is sorted, so one peer's entries lie side by side and the walk ends at the first
  // foreign key. The "|" in the prefix keeps "d2" from matching "d20".
  for (auto it = health_.lower_bound(prefix);
       it != health_.end() && it->first.starts_with(prefix);) {
    auto key = std::string_view(it->first).substr(prefix.size());
    bool match = std::any_of(keyPrefixes.begin(), keyPrefixes.end(),
                             [&](const std::string& p) { return key.starts_with(p); });
    it = match ? health_.erase(it) : std::next(it);
  }
}

// Addresses a peer names for itself are taken only where another machine could reach them:
// a loopback or link-local address would lead this device to itself or to a stranger.
void PeerCandidateStore::noteDirectEndpoints(const std::string& peer,
                                             const std::vector<std::string>& endpoints) {
  std::vector<std::string> kept;
  std::copy_if(endpoints.begin(), endpoints.end(), std::back_inserter(kept),
               isAcceptablePeerEndpoint);
  // A list without one acceptable address leaves the stored ones as they were.
  if (kept.empty()) return;
  auto& stored = direct_[peer];
  // Publishing the same list again must not wipe the backoffs; a changed list starts all its ways
  // afresh.
  if (stored == kept) return;
  stored = std::move(kept);
  forgetHealth(peer, {"direct:", "tunnel:"});
}

void PeerCandidateStore::noteDiscoveredEndpoint(const std::string& peer,
                                                const std::string& endpoint) {
  if (!isAcceptablePeerEndpoint(endpoint)) return;
  auto& stored = direct_[peer];
  // An address already in front keeps its health. Otherwise it is moved there, removed first so
  // that it is not stored twice.
  if (!stored.empty() && stored.front() == endpoint) return;
  std::erase(stored, endpoint);
  stored.insert(stored.begin(), endpoint);
  health_.erase(peer + "|direct:" + endpoint);
}

void PeerCandidateStore::noteBridgeEndpoint(const std::string& peer, const std::string& address) {
  if (address.empty()) {
    bridges_.erase(peer);
    forgetHealth(peer, {"bridge:"});
    return;
  }
  auto& stored = bridges_[peer];
  if (stored == address) return;
  stored = address;
  forgetHealth(peer, {"bridge:"});
}

void PeerCandidateStore::importEndpoints(const Endpoints& stored) {
  for (const auto& [peer, endpoints] : stored) {
    // Addresses already known for a peer win over the imported ones.
    if (direct_.contains(peer)) continue;
    std::vector<std::string> kept;
    std::copy_if(endpoints.begin(), endpoints.end(), std::back_inserter(kept),
                 isAcceptablePeerEndpoint);
    // A peer with nothing acceptable gets no entry at all.
    if (!kept.empty()) direct_[peer] = std::move(kept);
  }
}

}  // namespace app
