#pragma once

// Structured settings are compact JSON text in one string value.

#include <boost/json/object.hpp>
#include <string_view>

#include "platform/settings/settings_store.h"

namespace app {

// A missing, empty or unreadable text, or one that is not an object, reads as empty.
boost::json::object readObjectOrEmpty(const platform::SettingsStore& store, std::string_view key);

// The parsed text, or null for a missing or empty one; platform::JsonReadError naming the key
// when it is not JSON.
boost::json::value readJsonStrict(const platform::SettingsStore& store, std::string_view key);

// A time stamp in milliseconds; 0 for a missing value or one that is not a number.
double millisOf(const boost::json::value* value);

}  // namespace app
