#pragma once

// URL pieces as WebDAV servers write and read them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/webdav/dav_path.h"

namespace app {

// Shared with the server, which writes the same names into its listings.
using webdav::encodeUriComponent;

// Percent escapes decoded; text with a malformed escape stays as it is.
std::string decodePercent(std::string_view text);

// The URL with the query parameter set to the value, replacing any of the same name.
std::string withQueryParameter(std::string_view url, std::string_view name, std::string_view value);

// "?" or "&", whichever the URL needs, then the query text.
std::string appendQuery(std::string_view url, std::string_view query);

// The URL ending in "/".
std::string withTrailingSlash(std::string_view url);

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime).
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text);
// The IMF-fixdate form, to the second.
std::string formatHttpDate(std::chrono::system_clock::time_point time);

}  // namespace app
