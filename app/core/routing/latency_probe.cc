/*
 * Times TCP connects and passes the results to a hook. A batch starts one measurement per server,
 * gathers the answers in list order and reports them once the last has ended. Failed connects
 * become missing values instead of exceptions, so one bad server cannot end a batch.
 */
#include "app/core/routing/latency_probe.h"

#include <chrono>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "ui/loop/future.h"

namespace app {

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(3);

}  // namespace

ui::Task<std::optional<std::int64_t>> LatencyProbe::measure(std::string host, std::uint16_t port) {
  try {
    platform::net::Stopwatch watch = network_.startStopwatch();
    auto connection = co_await network_.connect(std::move(host), port, kConnectLimit);
    // Read before closing, so the close does not add to the latency.
    auto elapsed = watch.elapsed();
    connection->close();
    // The cast drops fractions: 40.9 ms gives 40, and under 1 ms gives 0, which is still an
    // answer.
    co_return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

ui::Task<LatencyPairs> LatencyProbe::measureAll(const std::vector<Server>& servers) {
  std::vector<ui::Future<std::optional<std::int64_t>>> running;
  running.reserve(servers.size());
  for (const Server& server : servers) {
    const auto port = static_cast<std::uint16_t>(server.port());
    // Everything starts before the first await, so the connect limits overlap instead of adding
    // up.
    running.push_back(ui::start(measure(server.address(), port)));
  }
  LatencyPairs measured;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    std::optional<std::int64_t> ms = co_await running[i];
    if (ms) measured.emplace_back(servers[i].id(), *ms);
  }
  co_return measured;
}

void LatencyProbe::report(const LatencyPairs& pairs) {
  if (pairs.empty() || !hook_) return;
  LatencyPairs byId;
  byId.reserve(pairs.size());
  // The keys view the ids in pairs, which outlives this map.
  std::unordered_map<std::string_view, std::size_t> slotOf;
  slotOf.reserve(pairs.size());
  for (const auto& [id, ms] : pairs) {
    auto [slot, added] = slotOf.try_emplace(id, byId.size());
    if (added) {
      byId.emplace_back(id, ms);
    } else {
      byId[slot->second].second = ms;
    }
  }
  try {
    hook_(std::move(byId));
  } catch (...) {
    // A failing report must not fail the measurement that led to it.
  }
}

// Taken by value, so the list lives in this coroutine while measureAll reads it.
ui::Task<void> LatencyProbe::probeServerPings(std::vector<Server> servers) {
  if (servers.empty()) co_return;
  LatencyPairs measured = co_await measureAll(servers);
  report(measured);
}

}  // namespace app
