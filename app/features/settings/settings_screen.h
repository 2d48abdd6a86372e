#pragma once

// The settings screen ("/settings"). For now it holds the rows that open the VPN screens (routes,
// split tunnelling, servers); its switches and the rest of its rows come later.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr SettingsScreen();

}  // namespace app
