#pragma once

#include <string_view>

namespace app {

// Declared in this order on purpose: screens choose labels and icons by it.
enum class VpnState { disconnected, connecting, connected, paused, error };

// Exact match only: a status text in another case or with blanks reads as disconnected.
VpnState vpnStateFromText(std::string_view text);
std::string_view vpnStateName(VpnState state);

}  // namespace app
