/*
 * Tests the number handling of the settings codec: a large round trip of doubles, and the limits
 * of what decoding accepts.
 */
#include "platform/settings/settings_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace platform {
namespace {

// Every double a setting can hold comes back as the same double after a save and a load.
TEST(SettingsCodec, DoublesSurviveAWriteAndARead) {
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(1217);
  std::uniform_real_distribution<double> coordinate(-180, 180);
  SettingsMap values;
  for (int i = 0; values.size() < 100000; ++i) {
    // Even rounds give ordinary coordinates, odd ones raw bit patterns that reach extreme
    // exponents. Patterns for infinity or NaN are dropped below, hence the loop counts stored
    // values, not rounds.
    const double value = i % 2 == 0 ? coordinate(random) : std::bit_cast<double>(random());
    if (std::isfinite(value)) values.emplace("k" + std::to_string(i), value);
  }
  const SettingsMap read = decodeSettings(encodeSettings(values));
  ASSERT_EQ(read.size(), values.size());
  int mismatches = 0;
  for (const auto& [key, value] : values) {
    const auto* number = std::get_if<double>(&read.at(key));
    ASSERT_NE(number, nullptr) << key;
    // Comparing bits also tells -0.0 from 0.0. Each mismatch is counted, but just the first five
    // are printed.
    if (std::bit_cast<std::uint64_t>(*number) !=
            std::bit_cast<std::uint64_t>(std::get<double>(value)) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << key << ": " << std::get<double>(value) << " came back as " << *number;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SettingsCodec, RefusesNumbersBeyondADouble) {
  for (const char* text : {R"({"v":1e999})", R"({"v":-1e400})", R"({"v":1.8e308})"}) {
    EXPECT_THROW(decodeSettings(text), SettingsFormatError) << text;
  }
  // The largest finite double must still pass; 1.8e308 above lies just beyond it.
  EXPECT_EQ(std::get<double>(decodeSettings(R"({"v":1.7976931348623157e308})").at("v")),
            1.7976931348623157e308);
}

}  // namespace
}  // namespace platform
