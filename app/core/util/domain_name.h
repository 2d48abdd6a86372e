#pragma once

// Domain names as users type them and as the network carries them.

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The name's ASCII form (IDNA, UTS #46: other scripts become "xn--" labels), or none when the
// name cannot be one: an empty label, a character no domain may hold, a broken "xn--" label.
// Hyphen placement and lengths are left to whoever reads the name.
std::optional<std::string> domainToAscii(std::string_view name);

}  // namespace app
