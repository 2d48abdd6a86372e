/*
 * Turns the settings map into one JSON object and back. The type of a setting is not stored
 * separately: encoding picks the JSON kind from the variant's alternative, and decoding picks the
 * alternative from the kind. Parse errors and unsuitable values both surface as
 * SettingsFormatError, so a caller has one type to catch.
 */
#include "platform/settings/settings_codec.h"

#include <boost/json.hpp>

#include "platform/json/json_parse.h"

namespace platform {

namespace json = boost::json;

namespace {

json::value toJson(const SettingValue& value) {
  return std::visit(
      [](const auto& v) -> json::value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, StringList>) {
          json::array list;
          for (const auto& s : v) list.emplace_back(s);
          return list;
        } else {
          return json::value(v);
        }
      },
      value);
}

// The number's kind decides the type: 2 comes back as an int64, 2E0 as a double. `key` serves the
// error messages.
SettingValue fromJson(const json::value& value, const std::string& key) {
  switch (value.kind()) {
    case json::kind::bool_:
      return value.get_bool();
    case json::kind::int64:
      return value.get_int64();
    case json::kind::double_:
      return value.get_double();
    case json::kind::string:
      return std::string(value.get_string());
    case json::kind::array: {
      // An empty array skips the loop and gives an empty list.
      StringList list;
      for (const auto& item : value.get_array()) {
        if (!item.is_string()) throw SettingsFormatError("non-text list member under " + key);
        list.emplace_back(item.get_string());
      }
      return list;
    }
    default:
      // Null, nested objects and integers of the uint64 kind, too large for int64, end here.
      throw SettingsFormatError("unexpected value under " + key);
  }
}

}  // namespace

std::string encodeSettings(const SettingsMap& values) {
  json::object object;
  object.reserve(values.size());
  // The map is sorted and the object keeps insertion order, so equal settings give equal text.
  for (const auto& [key, value] : values) object.emplace(key, toJson(value));
  return json::serialize(object);
}

SettingsMap decodeSettings(std::string_view text) {
  json::error_code error;
  json::value root = parseJson(text, error);
  if (error) throw SettingsFormatError("not JSON: " + error.message());
  if (!root.is_object()) throw SettingsFormatError("not a JSON object");
  SettingsMap values;
  for (const auto& member : root.get_object()) {
    std::string key(member.key());
    values.insert_or_assign(key, fromJson(member.value(), key));
  }
  return values;
}

}  // namespace platform
