/*
 * Compares the JSON writers' output with literal texts, character for character. Numbers are tried
 * alone through doubleText and again inside documents through encodeJson, which must refuse a
 * non-finite value as well. The compact and the indented form are each checked on nested values
 * and on empty containers.
 */
#include "platform/json/json_writer.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace platform {
namespace {

// The table brackets both switches between plain and exponent notation: 1e20 is still written out
// and ends in ".0" while 1e21 is not, and 0.000001 is plain while 1e-7 is not. 5e-324 and max()
// are the smallest and largest positive doubles.
TEST(DoubleText, PrintsShortestRoundTripForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {443.0, "443.0"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {123456789.125, "123456789.125"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {55.75583, "55.75583"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleText(c.value), c.text) << c.text;
}

TEST(DoubleText, RejectsNonFiniteValues) {
  EXPECT_THROW(doubleText(std::nan("")), std::domain_error);
  EXPECT_THROW(doubleText(std::numeric_limits<double>::infinity()), std::domain_error);
  // Goes through encodeJson to show that the exception also leaves the encoding of a whole value.
  EXPECT_THROW(encodeJson(boost::json::value(-std::numeric_limits<double>::infinity())),
               std::domain_error);
}

TEST(EncodeJson, WritesCompactFormInInsertionOrder) {
  boost::json::object object;
  object["z"] = 1;
  object["a"] = 2673.0;
  object["m"] = nullptr;
  object["list"] = boost::json::array{true, false, "x", boost::json::object{}};
  object["empty"] = boost::json::array{};
  // 2^64 - 1 does not fit a signed 64-bit integer, so this covers the unsigned kind of number.
  object["big"] = 18446744073709551615ull;
  EXPECT_EQ(encodeJson(object),
            R"({"z":1,"a":2673.0,"m":null,"list":[true,false,"x",{}],"empty":[],)"
            R"("big":18446744073709551615})");
}

TEST(EncodeJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const std::string text = "q\"b\\s/\b\t\n\f\r\x01\x1f\x7f Москва 🙂";
  EXPECT_EQ(encodeJson(boost::json::value(text)),
            "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f Москва 🙂\"");
}

TEST(EncodeJsonPretty, IndentsByTwoBlanks) {
  const auto value = boost::json::parse(
      R"({"log":{"level":"warn"},"inbounds":[{"type":"tun","mtu":9000,"addr":["172.19.0.1/30"]}],)"
      R"("rules":[],"extra":{},"n":0.5})");
  // The raw string opens and closes right at the outer braces, so a leading or trailing newline in
  // the output would fail.
  EXPECT_EQ(encodeJsonPretty(value), R"({
  "log": {
    "level": "warn"
  },
  "inbounds": [
    {
      "type": "tun",
      "mtu": 9000,
      "addr": [
        "172.19.0.1/30"
      ]
    }
  ],
  "rules": [],
  "extra": {},
  "n": 0.5
})");
}

TEST(EncodeJsonPretty, WritesScalarsAndEmptyContainersBare) {
  EXPECT_EQ(encodeJsonPretty(boost::json::value(7)), "7");
  EXPECT_EQ(encodeJsonPretty(boost::json::object{}), "{}");
  EXPECT_EQ(encodeJsonPretty(boost::json::array{}), "[]");
}

}  // namespace
}  // namespace platform
