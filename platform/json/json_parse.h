#pragma once

// JSON text as our stored formats and the links we read carry it. Unlike Boost.JSON's own
// parser (which is off by one unit in the last place for about one double in ten), numbers are
// read correctly rounded, so a double written in its shortest form reads back as the same
// double; a number beyond the range of a double is an error, not infinity.

#include <boost/json/error.hpp>
#include <boost/json/value.hpp>
#include <string_view>

namespace platform {

// One whole JSON text (blanks around allowed); null and the error on failure.
boost::json::value parseJson(std::string_view text, boost::json::error_code& error);

}  // namespace platform
