#pragma once

// The settings screen's VPN part: the tile naming the server in use, which opens the list, and
// the VPN section with its switches, hand-offs, routes and repair.

#include <vector>

#include "ui/widgets/widget.h"

namespace app {

// Nothing while the tunnel is not connected.
ui::WidgetPtr ConnectedServerTile();
std::vector<ui::WidgetPtr> vpnSettingsSection();

}  // namespace app
