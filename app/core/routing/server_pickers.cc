/*
 * Picks one server id out of a list, or none when the list is empty. The two measuring picks await
 * the probe for all servers, report the results and look each server up by id; one then draws in
 * proportion to a score, the other takes the lowest latency. A draw takes a number below the total
 * and subtracts each share in list order until the rest turns negative. When no server has a
 * latency, the scored draw falls back to the weights and the fastest pick to the first server.
 */
#include "app/core/routing/server_pickers.h"

#include <algorithm>
#include <random>
#include <string_view>
#include <unordered_map>

namespace app {

namespace {

// What an unanswered WireGuard server counts: its UDP port need not accept TCP at all.
constexpr std::int64_t kSilentWireGuardMs = 40;

// A server without an entry weighs 1, while a stored 0 stays 0.
std::int64_t weightOf(const ServerWeights& weights, const std::string& id) {
  auto found = weights.find(id);
  return found == weights.end() ? 1 : found->second;
}

// Measurements by server id, so that looking each server up stays constant time.
class Latencies {
 public:
  explicit Latencies(const LatencyPairs& measured) {
    byId_.reserve(measured.size());
    // The keys are views of the ids in the measured pairs, so the pairs must outlive this object.
    // The first measurement of a repeated id stays.
    for (const auto& [id, ms] : measured) byId_.try_emplace(id, ms);
  }

  std::optional<std::int64_t> of(const Server& server) const {
    if (auto found = byId_.find(server.id()); found != byId_.end()) return found->second;
    if (server.as<WireGuardServer>()) return kSilentWireGuardMs;
    return std::nullopt;
  }

 private:
  std::unordered_map<std::string_view, std::int64_t> byId_;
};

}  // namespace

RandomBelow systemRandom() {
  return [](std::int64_t bound) {
    std::random_device seed;
    std::mt19937_64 engine(seed());
    return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(engine);
  };
}

// Whole division: weight 1 at 140 ms gives 1000 / 200 = 5. The 60 keeps the divisor above zero at
// 0 ms, and the floor of 1 leaves even a server of weight 0 a share of the draw.
std::int64_t pingScore(std::int64_t weight, std::int64_t latencyMs) {
  return std::max<std::int64_t>(1, weight * 1000 / (latencyMs + 60));
}

ui::Task<std::optional<std::string>> WeightedServerPicker::pickPingWeighted(
    std::vector<Server> servers, ServerWeights weights) {
  if (servers.empty()) co_return std::nullopt;
  LatencyPairs measured = co_await probe_.measureAll(servers);
  probe_.report(measured);
  const Latencies latencies(measured);

  struct Scored {
    const Server* server;
    std::int64_t score;
  };
  std::vector<Scored> scored;
  for (const Server& server : servers) {
    if (auto ms = latencies.of(server))
      scored.push_back({&server, pingScore(weightOf(weights, server.id()), *ms)});
  }
  if (scored.empty()) co_return pickWeighted(servers, weights);

  // A silent WireGuard server was given a latency above, so its presence alone is enough to drop
  // the other kinds.
  if (std::any_of(scored.begin(), scored.end(),
                  [](const Scored& s) { return s.server->as<WireGuardServer>() != nullptr; })) {
    std::erase_if(scored,
                  [](const Scored& s) { return s.server->as<WireGuardServer>() == nullptr; });
  }
  std::int64_t total = 0;
  for (const Scored& s : scored) total += s.score;
  std::int64_t r = random_(total);
  for (const Scored& s : scored) {
    // With scores 30 and 5, the draws 0 to 29 take the first server and 30 to 34 the second.
    r -= s.score;
    if (r < 0) co_return s.server->id();
  }
  co_return scored.back().server->id();
}

std::optional<std::string> WeightedServerPicker::pickWeighted(const std::vector<Server>& servers,
                                                              const ServerWeights& weights) {
  if (servers.empty()) return std::nullopt;
  std::int64_t total = 0;
  for (const Server& server : servers) total += weightOf(weights, server.id());
  // Weights that sum to zero would leave the draw an empty range, so no number is asked for.
  if (total < 1) return servers.front().id();
  std::int64_t r = random_(total);
  for (const Server& server : servers) {
    r -= weightOf(weights, server.id());
    if (r < 0) return server.id();
  }
  return servers.back().id();
}

ui::Task<std::optional<std::string>> WeightedServerPicker::pickFastest(
    std::vector<Server> servers) {
  if (servers.empty()) co_return std::nullopt;
  LatencyPairs measured = co_await probe_.measureAll(servers);
  probe_.report(measured);
  const Latencies latencies(measured);
  const Server* fastest = nullptr;
  std::int64_t best = 0;
  for (const Server& server : servers) {
    auto ms = latencies.of(server);
    // The strict comparison keeps the earlier server on a tie.
    if (ms && (!fastest || *ms < best)) {
      fastest = &server;
      best = *ms;
    }
  }
  co_return (fastest ? fastest : &servers.front())->id();
}

}  // namespace app
