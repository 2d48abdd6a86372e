/*
 * Reads JSON from string settings in two ways: one falls back to an empty object, the other
 * throws, so that a caller about to rewrite the value can stop first.
 */
#include "app/core/storage/stored_json.h"

#include "platform/json/json_parse.h"
#include "platform/json/json_reader.h"

namespace app {

boost::json::object readObjectOrEmpty(const platform::SettingsStore& store, std::string_view key) {
  auto text = store.getString(key);
  if (!text || text->empty()) return {};
  boost::json::error_code error;
  auto value = platform::parseJson(*text, error);
  if (error || !value.is_object()) return {};
  return std::move(value.get_object());
}

boost::json::value readJsonStrict(const platform::SettingsStore& store, std::string_view key) {
  auto text = store.getString(key);
  if (!text || text->empty()) return nullptr;
  boost::json::error_code error;
  auto value = platform::parseJson(*text, error);
  if (error) throw platform::JsonReadError(std::string(key), "not JSON: " + error.message());
  return value;
}

double millisOf(const boost::json::value* value) {
  if (!value || !value->is_number()) return 0;
  // Integers and fractions are both accepted; whole milliseconds stay exact in a double up to
  // 2^53.
  return value->to_number<double>();
}

}  // namespace app
