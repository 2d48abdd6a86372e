/*
 * Checks the score formula and the three picks against a fake network, where a host answers after
 * a set delay and one without an answer stays silent. The fixture's random source hands out queued
 * numbers and records the bound of each draw, so a test fixes the outcome and also sees the total
 * the picker worked out. One test draws from a seeded generator instead and looks at the ratio
 * over many picks.
 */
#include "app/core/routing/server_pickers.h"

#include <gtest/gtest.h>

#include <random>

#include "app/core/routing/fake_tcp_network.h"
#include "app/core/routing/routing_test_support.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::FakeTcpNetwork;

TEST(PingScoreTest, WeightTimesThousandOverLatencyPlusSixtyAtLeastOne) {
  struct Case {
    std::int64_t weight, latency, score;
  };
  // 1000 / 60 is cut to 16. Both 1000 / 5060 and a weight of 0 come to 0 and are raised to 1.
  for (Case c : {Case{1, 40, 10}, {1, 140, 5}, {1, 0, 16}, {3, 40, 30}, {1, 5000, 1}, {0, 40, 1}}) {
    EXPECT_EQ(pingScore(c.weight, c.latency), c.score) << c.weight << " " << c.latency;
  }
}

class WeightedServerPickerTest : public testing::VirtualLoopTest {
 protected:
  // Answers the queued draws in turn and keeps the bounds asked for.
  RandomBelow scripted() {
    // The queue must hold a number for each draw that will happen, since taking the front of an
    // empty vector is undefined.
    return [this](std::int64_t bound) {
      bounds_.push_back(bound);
      std::int64_t r = draws_.front();
      draws_.erase(draws_.begin());
      return r;
    };
  }

  FakeTcpNetwork network_;
  LatencyProbe probe_{network_};
  std::vector<std::int64_t> draws_;
  std::vector<std::int64_t> bounds_;
};

TEST_F(WeightedServerPickerTest, LatenciesOfFortyAndOneHundredFortyDrawTwoToOne) {
  network_.answer("near", 40ms);
  network_.answer("far", 140ms);
  // The fixed seed repeats the same sequence of engine values on each run.
  std::mt19937_64 engine(7);
  WeightedServerPicker picker(probe_, [&](std::int64_t bound) {
    return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(engine);
  });
  std::vector<Server> servers{testing::vless("n", "near"), testing::vless("f", "far")};
  int near = 0;
  const int picks = 3000;
  for (int i = 0; i < picks; ++i) {
    if (finish(picker.pickPingWeighted(servers, {})) == "n") ++near;
  }
  // Scores of 10 and 5 make about 2000 of the 3000 picks fall on the near server; the tolerance
  // leaves room for chance.
  EXPECT_NEAR(static_cast<double>(near) / (picks - near), 2.0, 0.2);
}

TEST_F(WeightedServerPickerTest, DrawWalksTheScoresInOrderWithTheWeights) {
  network_.answer("h1", 40ms);
  network_.answer("h2", 140ms);
  WeightedServerPicker picker(probe_, scripted());
  std::vector<Server> servers{testing::vless("a", "h1"), testing::vless("b", "h2")};
  // The total is 35, so 29 is the last number that falls to the first server and 30 the first that
  // falls to the second, which has no weight entry and counts 1.
  draws_ = {29, 30};
  // Scores 10 * 3 and 5 * 1.
  EXPECT_EQ(finish(picker.pickPingWeighted(servers, {{"a", 3}})), "a");
  EXPECT_EQ(finish(picker.pickPingWeighted(servers, {{"a", 3}})), "b");
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{35, 35}));
}

TEST_F(WeightedServerPickerTest, SilentWireGuardCountsFortyAndKeepsOutOtherKinds) {
  network_.answer("v", 20ms);
  WeightedServerPicker picker(probe_, scripted());
  // The WireGuard score of 1000 / (40 + 60) = 10 is the whole total, so 9 is the highest possible
  // draw. The VLESS server would have added 1000 / 80 = 12 had it stayed in.
  draws_ = {9};
  EXPECT_EQ(finish(picker.pickPingWeighted(
                {testing::vless("vl", "v"), testing::wireGuard("managed-wg", "w")}, {})),
            "managed-wg");
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{10}));
}

TEST_F(WeightedServerPickerTest, NothingAnsweringFallsBackToWeightsAlone) {
  WeightedServerPicker picker(probe_, scripted());
  std::vector<Server> servers{testing::vless("a", "x"), testing::vless("b", "y")};
  // Nothing is queued here: weights that sum to 0 must return the first server without a draw.
  EXPECT_EQ(finish(picker.pickPingWeighted(servers, {{"a", 0}, {"b", 0}})), "a");
  EXPECT_TRUE(bounds_.empty());
  // 2 - 2 leaves 0, which is not yet negative, so the walk passes the first server and stops at
  // the second.
  draws_ = {2};
  EXPECT_EQ(finish(picker.pickPingWeighted(servers, {{"a", 2}, {"b", 5}})), "b");
  EXPECT_EQ(bounds_, (std::vector<std::int64_t>{7}));
  EXPECT_EQ(picker.pickWeighted({}, {}), std::nullopt);
}

TEST_F(WeightedServerPickerTest, FastestIsTheEarliestLowestOrTheFirstWhenNothingAnswers) {
  network_.answer("slow", 90ms);
  network_.answer("quick", 30ms);
  network_.answer("quick2", 30ms);
  WeightedServerPicker picker(probe_, scripted());
  EXPECT_EQ(finish(picker.pickFastest({testing::vless("s", "slow"), testing::vless("q", "quick"),
                                       testing::vless("q2", "quick2")})),
            "q");
  // The silent WireGuard server counts 40 ms and so beats the 90 ms that was really measured.
  EXPECT_EQ(finish(picker.pickFastest(
                {testing::vless("s", "slow"), testing::wireGuard("managed-w", "silent")})),
            "managed-w");
  EXPECT_EQ(
      finish(picker.pickFastest({testing::vless("a", "none1"), testing::vless("b", "none2")})),
      "a");
}

}  // namespace
}  // namespace app
