#pragma once

#include <array>
#include <string_view>

namespace app {

// Advertising, tracking, install-attribution, crash-reporting and session-recording domains
// that the built-in ad blocking rejects, each with its subdomains.
extern const std::array<std::string_view, 171> kBuiltinAdDomains;

}  // namespace app
