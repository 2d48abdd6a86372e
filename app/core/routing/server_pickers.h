#pragma once

// Drawing one server from several: by measured latency and weight, by weight alone, or the
// fastest.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/routing/latency_probe.h"
#include "ui/loop/task.h"

namespace app {

using ServerWeights = std::map<std::string, std::int64_t, std::less<>>;
// A uniformly drawn integer from 0 to bound - 1; bound is at least 1.
using RandomBelow = std::function<std::int64_t(std::int64_t bound)>;

// A fresh unseeded source for every draw.
RandomBelow systemRandom();

// Weight times 1000 over latency plus 60, at least 1.
std::int64_t pingScore(std::int64_t weight, std::int64_t latencyMs);

class WeightedServerPicker {
 public:
  WeightedServerPicker(LatencyProbe& probe, RandomBelow random = systemRandom())
      : probe_(probe), random_(std::move(random)) {}

  // Measures and reports; a WireGuard server that scores keeps out every other kind.
  ui::Task<std::optional<std::string>> pickPingWeighted(std::vector<Server> servers,
                                                        ServerWeights weights);
  std::optional<std::string> pickWeighted(const std::vector<Server>& servers,
                                          const ServerWeights& weights);
  // The first of the list when nothing answers.
  ui::Task<std::optional<std::string>> pickFastest(std::vector<Server> servers);

 private:
  LatencyProbe& probe_;
  RandomBelow random_;
};

}  // namespace app
