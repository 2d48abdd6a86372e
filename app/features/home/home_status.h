#pragma once

// How the home screen names and draws a tunnel state.

#include <string>

#include "app/core/vpn/vpn_state.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widget.h"

namespace app {

class AppLocalizations;

inline constexpr ui::Color kStatusAmber{0xFFFFC107};
inline constexpr ui::Color kStatusGreen{0xFF4CAF50};

std::string statusLabel(VpnState state, const AppLocalizations& texts);
ui::Color statusColor(VpnState state, const ui::ColorScheme& scheme);

// A cloud of 96 units, filled only while connected.
ui::WidgetPtr StatusIcon(VpnState state);

}  // namespace app
