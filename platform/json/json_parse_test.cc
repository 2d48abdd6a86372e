/*
 * Checks the parser against the project's own number writer and against hand-picked texts.
 * Generated doubles go through doubleText and back and are compared bit for bit, while fixed cases
 * cover the limits of the integer and double ranges. A last group of malformed or out-of-range
 * texts must give both an error and a null value.
 */
#include "platform/json/json_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "platform/json/json_writer.h"

namespace platform {
namespace {

// A parse error is recorded with its text but does not stop the test; the caller then gets null.
boost::json::value parsed(std::string_view text) {
  boost::json::error_code error;
  boost::json::value value = parseJson(text, error);
  EXPECT_FALSE(error) << text << ": " << error.message();
  return value;
}

// Random bit patterns cover every exponent; coordinates and fractions are what we store most.
TEST(ParseJson, DoublesWrittenShortestReadBackIdentical) {
  // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> latitude(-90, 90);
  std::uniform_real_distribution<double> fraction(0, 1);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    double value = std::bit_cast<double>(random());
    // By i % 3, a third of the rounds keep the raw bit pattern, a third use a latitude and a third
    // a fraction.
    if (i % 3 == 1) value = latitude(random);
    if (i % 3 == 2) value = fraction(random);
    // Raw patterns include NaN and infinities, for which doubleText throws.
    if (!std::isfinite(value)) continue;
    const std::string text = "[" + doubleText(value) + "]";
    const boost::json::value read = parsed(text);
    ASSERT_TRUE(read.is_array() && read.get_array().size() == 1) << text;
    const boost::json::value& number = read.get_array()[0];
    ASSERT_TRUE(number.is_double()) << text;
    // Comparing bits also tells -0.0 from 0.0, which == does not. Each mismatch is counted, but
    // just the first five are printed.
    if (std::bit_cast<std::uint64_t>(number.get_double()) != std::bit_cast<std::uint64_t>(value) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << text << " read back as " << doubleText(number.get_double());
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ParseJson, NumbersAtTheEdgesOfTheirRange) {
  // The integers step over each type's limit: 18446744073709551615 still fits an unsigned 64-bit
  // integer, and one more makes it a double, 2^64.
  const struct {
    const char* text;
    boost::json::value expected;
  } cases[] = {
      {"9223372036854775807", boost::json::value(INT64_MAX)},
      {"-9223372036854775808", boost::json::value(INT64_MIN)},
      {"18446744073709551615", boost::json::value(UINT64_MAX)},
      {"18446744073709551616", boost::json::value(18446744073709551616.0)},
      {"1.7976931348623157e308", boost::json::value(std::numeric_limits<double>::max())},
      {"5e-324", boost::json::value(std::numeric_limits<double>::denorm_min())},
      // Too small to be told from zero: zero, as any reader rounds it.
      {"1e-400", boost::json::value(0.0)},
      {"-0.0", boost::json::value(-0.0)},
      {" {\"a\" : [1.5, null, true]} ", boost::json::parse("{\"a\":[1.5,null,true]}")},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(ParseJson, RefusesWhatIsNotOneJsonText) {
  // The first four overflow a double, whose largest value is about 1.7977e308; the rest break the
  // grammar, the UTF-8 encoding or the rule of one value per text.
  for (const char* text : {"1e999", "-1e999", "[1e309]", "{\"lat\":1.8e308}", "", "{} x", "[1,]",
                           "{\"a\":1", "\"\xff\"", "NaN", "Infinity", "01", "+1"}) {
    boost::json::error_code error;
    const boost::json::value value = parseJson(text, error);
    EXPECT_TRUE(error) << text;
    EXPECT_TRUE(value.is_null()) << text;
  }
}

}  // namespace
}  // namespace platform
