#pragma once

// How long a TCP connect to a server takes, and the report of those measurements.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/models/server.h"
#include "platform/net/tcp.h"
#include "ui/loop/task.h"

namespace app {

// Server ids with their milliseconds, only of the servers that answered.
using LatencyPairs = std::vector<std::pair<std::string, std::int64_t>>;
// Takes each id once, in the order of its first measurement, with its last value.
using PingReportHook = std::function<void(LatencyPairs)>;

class LatencyProbe {
 public:
  explicit LatencyProbe(platform::net::TcpNetwork& network) : network_(network) {}

  // Whole milliseconds; none on failure or after 3 s. Nothing is sent.
  ui::Task<std::optional<std::int64_t>> measure(std::string host, std::uint16_t port);
  // All at once; the result keeps the servers' order. Await it while `servers` lives: the
  // list is read, not copied, since it can hold thousands of servers.
  ui::Task<LatencyPairs> measureAll(const std::vector<Server>& servers);
  void report(const LatencyPairs& pairs);
  // Measures all and reports.
  ui::Task<void> probeServerPings(std::vector<Server> servers);

  // Set once by the home screen; nothing clears it.
  void setReportHook(PingReportHook hook) { hook_ = std::move(hook); }

 private:
  platform::net::TcpNetwork& network_;
  PingReportHook hook_;
};

}  // namespace app
