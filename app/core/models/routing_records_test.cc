/*
 * Pins down how the split tunnel, ad block and mock location records move between JSON, names and
 * display text. The tests contrast two policies for bad input: the split tunnel reader throws with
 * an exact message, while ad block names fall back to off and mock location decoding gives
 * nothing. Written JSON is compared as whole text, so key order and number format are part of what
 * is checked.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>

#include "app/core/models/ad_block_mode.h"
#include "app/core/models/mock_location.h"
#include "app/core/models/split_tunnel_config.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

// Malformed text or a non-object throws from Boost.JSON before the record's own reader runs.
SplitTunnelConfig readConfig(std::string_view json) {
  return SplitTunnelConfig::fromJson(boost::json::parse(json).as_object());
}

TEST(SplitTunnelConfig, ReadsAbsentKeysAsDefaults) {
  EXPECT_EQ(readConfig("{}"), SplitTunnelConfig{});
  // An explicit null must behave like a missing key.
  EXPECT_EQ(readConfig(R"({"enabled":null,"mode":null,"packages":null})"), SplitTunnelConfig{});
  EXPECT_EQ(readConfig(R"({"mode":"include"})"),
            (SplitTunnelConfig{.mode = SplitTunnelMode::include}));
}

TEST(SplitTunnelConfig, WritesAllKeysAndReadsBack) {
  const SplitTunnelConfig config{.enabled = true,
                                 .mode = SplitTunnelMode::include,
                                 .packages = {"org.telegram.messenger", "ru.sberbankmobile"}};
  const std::string json = platform::encodeJson(config.toJson());
  // Comparing the full string fixes the key order as enabled, mode, packages.
  EXPECT_EQ(json, R"({"enabled":true,"mode":"include","packages":["org.telegram.messenger",)"
                  R"("ru.sberbankmobile"]})");
  EXPECT_EQ(readConfig(json), config);
  EXPECT_EQ(config.toString(),
            "SplitTunnelConfig(enabled: true, mode: SplitTunnelMode.include, packages: "
            "[org.telegram.messenger, ru.sberbankmobile])");
}

TEST(SplitTunnelConfig, RefusesUnknownModesAndMistypedKeys) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"mode":"Include"})",
       "key 'mode': `Include` is not one of the supported values: exclude, include"},
      {R"({"enabled":"yes"})", "key 'enabled': expected bool, got string"},
      {R"({"packages":["a",null]})", "key 'packages': expected list of string, got list with null"},
  };
  for (const auto& c : cases) {
    // A try block is used because the message is checked as well as the exception type;
    // ADD_FAILURE reports a row that did not throw and lets the remaining rows run.
    try {
      readConfig(c.json);
      ADD_FAILURE() << c.json;
    } catch (const platform::JsonReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(AdBlockMode, FromNameMatchesExactlyElseOff) {
  const struct {
    std::optional<std::string_view> name;
    AdBlockMode mode;
  } cases[] = {
      {"geosite", AdBlockMode::geosite},
      {"adguardDns", AdBlockMode::adguardDns},
      {"builtinDomains", AdBlockMode::builtinDomains},
      {"off", AdBlockMode::off},
      {"geoSite", AdBlockMode::off},
      {"", AdBlockMode::off},
      {std::nullopt, AdBlockMode::off},
  };
  // "geoSite" differs from "geosite" only in case and still has to give off, as do an empty and an
  // absent name.
  for (const auto& c : cases) EXPECT_EQ(adBlockModeFromName(c.name), c.mode);
  // The display form carries the type name, while the stored form is the bare name that
  // adBlockModeFromName takes back.
  EXPECT_EQ(toString(AdBlockMode::geosite), "AdBlockMode.geosite");
  EXPECT_EQ(storedName(AdBlockMode::adguardDns), "adguardDns");
}

TEST(MockLocation, DecodeGivesNothingForAnythingUnreadable) {
  for (std::optional<std::string_view> text :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>("[1,2]"), std::optional<std::string_view>("{\"lng\":1}"),
        std::optional<std::string_view>("{\"lat\":\"55\",\"lng\":1}"),
        std::optional<std::string_view>("{\"name\":5,\"lat\":1,\"lng\":1}"),
        std::optional<std::string_view>("not json")}) {
    // Comparing with nullopt only asks whether a value is present, so it compiles although
    // MockLocation has no ==.
    EXPECT_EQ(MockLocation::decode(text), std::nullopt) << text.value_or("nothing");
  }
}

TEST(MockLocation, EncodesAndDecodes) {
  const auto place = MockLocation::decode(R"({"lat":55,"lng":37.5})");
  // ASSERT stops the test here, because the lines below dereference the optional.
  ASSERT_TRUE(place);
  EXPECT_EQ(place->name, "");
  EXPECT_EQ(place->lat, 55.0);
  // The integer 55 was read into a double, so it is written back as 55.0, and the absent name
  // comes out as an empty string.
  EXPECT_EQ(place->encode(), R"({"name":"","lat":55.0,"lng":37.5})");

  const MockLocation moscow{.name = "Moscow", .lat = 55.75583, .lng = 37.6173};
  EXPECT_EQ(moscow.encode(), R"({"name":"Moscow","lat":55.75583,"lng":37.6173})");
  const auto back = MockLocation::decode(moscow.encode());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->sameSpot(moscow));
  EXPECT_EQ(back->name, "Moscow");
}

TEST(MockLocation, SameSpotWithinAMillionthOfADegree) {
  const MockLocation origin{.lat = 0, .lng = 0};
  EXPECT_TRUE(origin.sameSpot({.lat = 0.0000005, .lng = -0.0000005}));
  // The difference equals the limit exactly, and the limit itself is excluded.
  EXPECT_FALSE(origin.sameSpot({.lat = 0.000001, .lng = 0}));
  EXPECT_FALSE(origin.sameSpot({.lat = 0, .lng = -0.000001}));
  EXPECT_FALSE(origin.sameSpot({.lat = std::nan(""), .lng = 0}));
}

TEST(MockLocation, TextFormHasFourDecimals) {
  EXPECT_EQ((MockLocation{.name = "Moscow", .lat = 55.75583, .lng = 37.6173}).toString(),
            "Moscow (55.7558, 37.6173)");
  // Exact halves round away from zero.
  EXPECT_EQ((MockLocation{.name = "", .lat = 0.03125, .lng = -0.03125}).toString(),
            " (0.0313, -0.0313)");
  // Missing decimals are filled with zeros, and the non-ASCII name passes through unchanged.
  EXPECT_EQ((MockLocation{.name = "Юг", .lat = -33.9, .lng = 0}).toString(),
            "Юг (-33.9000, 0.0000)");
}

}  // namespace
}  // namespace app
