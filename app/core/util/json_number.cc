/*
 * Reduces JSON numbers to signed 64-bit integers. Stored integers are taken as they are if they
 * fit, doubles go to the second overload, and other JSON kinds give none.
 */
#include "app/core/util/json_number.h"

#include <boost/json/value.hpp>
#include <cmath>

namespace app {

std::optional<std::int64_t> truncatedInt64(const boost::json::value& value) {
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64()) {
    if (value.get_uint64() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value.get_uint64());
  }
  if (value.is_double()) return truncatedInt64(value.get_double());
  return std::nullopt;
}

std::optional<std::int64_t> truncatedInt64(double value) {
  // Truncating first turns -2.7 into -2. The range test must precede the cast, which is undefined
  // for a double that does not fit.
  const double whole = std::trunc(value);
  // 2^63 is the first value past the range; not-a-number fails both tests.
  if (!(whole >= -0x1p63 && whole < 0x1p63)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

}  // namespace app
