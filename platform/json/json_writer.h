#pragma once

// JSON text in the exact forms our stored formats and the engine documents expect: keys in
// insertion order, integers bare, doubles in their shortest round-trip form ("1.0", "0.1",
// "1e+21"), and only '"', '\' and control characters escaped (other text stays raw UTF-8).

#include <boost/json/fwd.hpp>
#include <string>

namespace platform {

// One line, no blanks: {"a":1,"b":[true,null]}.
std::string encodeJson(const boost::json::value& value);

// Two-space indentation with ": " after keys; empty objects and arrays stay "{}" and "[]".
std::string encodeJsonPretty(const boost::json::value& value);

// A double as the JSON writers print it; throws std::domain_error for NaN and infinities.
std::string doubleText(double value);

}  // namespace platform
