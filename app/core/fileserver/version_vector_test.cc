/*
 * Tests for VersionVector, run through its public calls only. Small vectors built by vv() go
 * through bump, merge, compareTo and the JSON conversions, and each outcome is checked with the
 * class's own equality or as text. The vectors are values: an operation returns a new one, so a
 * test can chain calls and still compare the operands.
 */
#include "app/core/fileserver/version_vector.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace app {
namespace {

VersionVector vv(VersionVector::Counters counters) { return VersionVector(std::move(counters)); }

TEST(VersionVectorTest, BumpNeverGoesBelowTheClockAndAlwaysMovesOn) {
  auto once = VersionVector().bump("A", 1000);
  EXPECT_EQ(once, vv({{"A", 1000}}));
  // The old counter plus one beats an equal clock: max(1000 + 1, 1000) = 1001.
  EXPECT_EQ(once.bump("A", 1000), vv({{"A", 1001}})) << "twice within one millisecond";
  EXPECT_EQ(vv({{"A", 5000}}).bump("A", 10), vv({{"A", 5001}})) << "a clock set back";
  EXPECT_EQ(vv({{"A", 5}, {"B", 7}}).bump("B", 3), vv({{"A", 5}, {"B", 8}}));
  EXPECT_EQ(VersionVector().bump("A", 1000).toString(), "{A: 1000}");
  EXPECT_TRUE(VersionVector().isEmpty()) << "bump leaves its operand alone";
}

TEST(VersionVectorTest, CompareFromThisSide) {
  struct Case {
    VersionVector mine, theirs;
    VvOrder order;
  };
  // An absent device counts as 0, so {A: 5} equals {A: 5, B: 0}, while {A: 5} and {B: 1} each know
  // something the other lacks.
  const Case cases[] = {
      {vv({{"A", 5}}), vv({{"A", 5}, {"B", 0}}), VvOrder::equal},
      {VersionVector(), VersionVector(), VvOrder::equal},
      {vv({{"A", 5}}), vv({{"B", 1}}), VvOrder::concurrent},
      {vv({{"A", 6}, {"B", 1}}), vv({{"A", 5}, {"B", 1}}), VvOrder::newer},
      {vv({{"A", 5}, {"B", 1}}), vv({{"A", 6}, {"B", 1}}), VvOrder::older},
      {VersionVector(), vv({{"A", 1}}), VvOrder::older},
      {vv({{"B", 2}, {"A", 1}}), vv({{"A", 1}, {"B", 2}}), VvOrder::equal},
  };
  // Both sides are compared as names, so a failure prints a readable order.
  for (const auto& c : cases) {
    EXPECT_EQ(toString(c.mine.compareTo(c.theirs)), toString(c.order))
        << c.mine.toString() << " vs " << c.theirs.toString();
  }
}

TEST(VersionVectorTest, MergeIsThePointwiseMaximum) {
  auto merged = vv({{"A", 5}, {"B", 9}}).merge(vv({{"A", 7}}));
  EXPECT_EQ(merged, vv({{"A", 7}, {"B", 9}}));
  EXPECT_EQ(vv({{"A", 7}}).merge(vv({{"A", 5}, {"C", 2}})), vv({{"A", 7}, {"C", 2}}))
      << "never lowers a counter";
  // Merging in a zero counter adds no history.
  EXPECT_EQ(vv({{"A", 1}}).merge(vv({{"B", 0}})), vv({{"A", 1}}));
}

TEST(VersionVectorTest, ReadsOnlyNumericMembersOfAnObject) {
  struct Case {
    const char* json;
    VersionVector expected;
  };
  // Strings, null and booleans are dropped, and 2.9 is cut to 2. The integer 9223372036854775808
  // is one past INT64_MAX and is dropped, while -9.223372036854775808e18 is exactly INT64_MIN and
  // is kept.
  const Case cases[] = {
      {R"({"A":5,"B":"9","C":2.9,"D":null,"E":true})", vv({{"A", 5}, {"C", 2}})},
      {R"([1,2])", VersionVector()},
      {R"("A")", VersionVector()},
      {R"({})", VersionVector()},
      // A counter past 64 bits is no counter.
      {R"({"A":1e300,"B":-1e300,"C":9223372036854775808,"D":9.3e18,"E":-9.3e18})", VersionVector()},
      {R"({"A":9223372036854775807,"B":-9223372036854775808,"C":-9.223372036854775808e18})",
       vv({{"A", INT64_MAX}, {"B", INT64_MIN}, {"C", INT64_MIN}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionVector::fromJson(boost::json::parse(c.json)), c.expected) << c.json;
  }
  // Members are written in insertion order, so B stays ahead of A.
  EXPECT_EQ(boost::json::serialize(vv({{"B", 2}, {"A", 1}}).toJson()), R"({"B":2,"A":1})");
}

}  // namespace
}  // namespace app
