/*
 * Reads a named coordinate pair from JSON, writes it back, compares it by distance and formats it
 * for display. Decoding parses the text, then hands the object to the strict reader and turns its
 * read errors into an empty result.
 */
#include "app/core/models/mock_location.h"

#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>

#include "platform/json/json_parse.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

constexpr double kSameSpotDegrees = 0.000001;

// Four decimals, an exact half rounded away from zero.
std::string fixed4(double value) {
  // A double has at most 309 digits before the point, so with a sign, the point and 40 decimals it
  // still fits in 400 characters.
  char buf[400];
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4).ptr;
  std::string text(buf, end);
  // to_chars breaks exact ties to even; only values with exactly five decimals ending in 5 tie.
  char exact[400];
  auto exactEnd =
      std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, 40).ptr;
  const std::string_view digits(exact, exactEnd);
  const auto point = digits.find('.');
  // The character at point + 5 is the fifth decimal; a "5" there followed only by zeros marks a
  // tie.
  if (point != std::string_view::npos && digits.substr(point + 5, 1) == "5" &&
      digits.find_first_not_of('0', point + 6) == std::string_view::npos) {
    const double step = std::signbit(value) ? -0.0001 : 0.0001;
    // Half a step moves a tie onto the next value: 0.03125 + 0.00005 prints as "0.0313", where
    // plain rounding gives "0.0312".
    end = std::to_chars(buf, buf + sizeof buf, value + step / 2, std::chars_format::fixed, 4).ptr;
    text.assign(buf, end);
  }
  return text;
}

}  // namespace

MockLocation MockLocation::fromJson(const boost::json::object& json) {
  const platform::JsonObjectReader reader(json);
  return MockLocation{
      .name = reader.optionalString("name").value_or(""),
      .lat = reader.real("lat"),
      .lng = reader.real("lng"),
  };
}

std::optional<MockLocation> MockLocation::decode(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  boost::json::error_code error;
  const boost::json::value value = platform::parseJson(*text, error);
  // Valid JSON that is not an object, such as "[1,2]", also counts as unreadable.
  if (error || !value.is_object()) return std::nullopt;
  try {
    return fromJson(value.get_object());
  } catch (const platform::JsonReadError&) {
    return std::nullopt;
  }
}

boost::json::object MockLocation::toJson() const {
  boost::json::object json;
  json["name"] = name;
  json["lat"] = lat;
  json["lng"] = lng;
  return json;
}

std::string MockLocation::encode() const { return platform::encodeJson(toJson()); }

bool MockLocation::sameSpot(const MockLocation& other) const {
  // The comparison is strict, so a gap equal to the limit is a different spot, and a NaN
  // coordinate matches nothing.
  return std::fabs(lat - other.lat) < kSameSpotDegrees &&
         std::fabs(lng - other.lng) < kSameSpotDegrees;
}

std::string MockLocation::toString() const {
  return name + " (" + fixed4(lat) + ", " + fixed4(lng) + ")";
}

}  // namespace app
