/*
 * Checks the probe against scripted peers in virtual time, where latencies and the time limit can
 * be tested to the exact millisecond. Single measurements come first, then a concurrent batch,
 * then the rules of the report.
 */
#include "app/core/routing/latency_probe.h"

#include <gtest/gtest.h>

#include "app/core/routing/fake_tcp_network.h"
#include "app/core/routing/routing_test_support.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::FakeTcpNetwork;

class LatencyProbeTest : public testing::VirtualLoopTest {
 protected:
  FakeTcpNetwork network_;
  LatencyProbe probe_{network_};
};

TEST_F(LatencyProbeTest, MeasuresConnectTimeAndGivesNoneOnRefusalOrAfterThreeSeconds) {
  network_.answer("fast", 40ms);
  network_.answer("edge", 2999ms);
  network_.refuse("refusing");
  EXPECT_EQ(finish(probe_.measure("fast", 443)), 40);
  EXPECT_EQ(finish(probe_.measure("edge", 443)), 2999);
  EXPECT_EQ(finish(probe_.measure("refusing", 443)), std::nullopt);

  // Started without waiting for its end, so the clock can stop 1 ms short of the limit and show
  // that the measurement is still open.
  ui::Future<std::optional<std::int64_t>> silent = ui::start(probe_.measure("silent", 443));
  loop_.pump(2999ms);
  EXPECT_FALSE(silent.isCompleted());
  loop_.pump(1ms);
  ASSERT_TRUE(silent.isCompleted());
  EXPECT_EQ(silent.await_resume(), std::nullopt);
}

TEST_F(LatencyProbeTest, BatchRunsConcurrentlyAndReportsOnlyTheServersThatAnswered) {
  network_.answer("a", 100ms);
  network_.answer("b", 200ms);
  network_.refuse("c");
  std::vector<LatencyPairs> reports;
  probe_.setReportHook([&](LatencyPairs pairs) { reports.push_back(std::move(pairs)); });

  ui::Future<void> batch = ui::start(probe_.probeServerPings(
      {testing::vless("managed-1", "a", 8443), testing::vless("managed-2", "b"),
       testing::vless("managed-3", "c")}));
  // Enough for 100 and 200 ms side by side; one after the other they would need 300.
  loop_.pump(200ms);
  ASSERT_TRUE(batch.isCompleted());
  EXPECT_EQ(reports, (std::vector<LatencyPairs>{{{"managed-1", 100}, {"managed-2", 200}}}));
  // The connect uses the server's own port.
  EXPECT_EQ(network_.connects[0], (std::pair<std::string, std::uint16_t>{"a", 8443}));
}

TEST_F(LatencyProbeTest, ReportKeepsTheLastValueOfARepeatedIdAndNeedsAHook) {
  probe_.report({{"x", 1}});  // no hook yet: nothing happens

  std::vector<LatencyPairs> reports;
  probe_.setReportHook([&](LatencyPairs pairs) {
    reports.push_back(std::move(pairs));
    // Thrown after the pairs are stored: the report must swallow it, or this test would fail.
    throw std::runtime_error("service down");
  });
  // An empty report does not reach the hook, so a single entry is expected below. There x keeps
  // its first place but takes its last value, 30.
  probe_.report({});
  probe_.report({{"x", 10}, {"y", 20}, {"x", 30}});
  EXPECT_EQ(reports, (std::vector<LatencyPairs>{{{"x", 30}, {"y", 20}}}));
}

}  // namespace
}  // namespace app
