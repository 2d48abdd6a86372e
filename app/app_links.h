#pragma once

// App links (deep links) that open the password-reset and confirmation screens.

#include <optional>
#include <string>

namespace app {

// The location a link leads to, or none for a link the app does not handle. The host decides
// first, else the path: "reset", then "confirm-email", then "confirm-contact".
std::optional<std::string> appLinkLocation(const std::string& link);

}  // namespace app
