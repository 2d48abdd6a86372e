#pragma once

// The name under which this device registers with the service.

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The system user name, trimmed and cut to 64 characters, unless it is empty or "localhost";
// then the automatic name.
std::string pickDeviceName(std::string_view clientId, std::optional<std::string_view> userName);

// "Orvandel Connect " and the first 4 characters of the client id.
std::string defaultDeviceName(std::string_view clientId);

// Whether the name was made automatically, now or by an earlier release, so it may be replaced.
bool isAutoDeviceName(std::string_view name);

}  // namespace app
