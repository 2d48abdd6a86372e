#pragma once

// The settings screen ("/settings"): every setting of the app in one scrolling list of
// sections (app, pasting, VPN, folder and remote access), then updates, logs, the web site and
// the about box. Its tiles read the state holders; the screen keeps nothing.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr SettingsScreen();

}  // namespace app
