#pragma once

// "/servers/add": a server typed by hand, or imported from a pasted share link or WireGuard
// configuration, or from a chosen WireGuard configuration file.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr AddServerScreen();

}  // namespace app
