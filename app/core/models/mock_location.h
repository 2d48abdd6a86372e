#pragma once

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// A fake device location. Deliberately without ==: locations are found again with sameSpot.
struct MockLocation {
  std::string name;  // may be empty
  double lat = 0;
  double lng = 0;

  // Throws platform::JsonReadError unless "lat" and "lng" are numbers and "name" is a string,
  // null or absent.
  static MockLocation fromJson(const boost::json::object& json);
  // Nothing for nothing, an empty text or anything unreadable; never throws.
  static std::optional<MockLocation> decode(std::optional<std::string_view> text);

  boost::json::object toJson() const;
  // Compact JSON text.
  std::string encode() const;
  // Both coordinates closer than 0.000001 degrees.
  bool sameSpot(const MockLocation& other) const;
  // "Moscow (55.7558, 37.6173)".
  std::string toString() const;
};

}  // namespace app
