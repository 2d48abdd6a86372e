#pragma once

// Whole numbers read from JSON that another device sent, or from any other outside source that
// gives them as floating point.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>

namespace app {

// A JSON number truncated towards zero; none for anything else and for a number whose whole
// part does not fit 64 signed bits (1e300, 2^63), which no counter or size can be.
std::optional<std::int64_t> truncatedInt64(const boost::json::value& value);
std::optional<std::int64_t> truncatedInt64(double value);

}  // namespace app
