#pragma once

// The core's end of the desktop program's tray icons, tray menus and floating overlay
// buttons: it answers their presses on "skelvan/tray", keeps the tray's slot list, folder state
// and tunnel ownership up to date on "skelvan/vpn", and turns the app's exit request into a
// hidden window. Placed once around the whole app; shows its child unchanged.

#include "ui/widgets/key.h"
#include "ui/widgets/widget.h"

namespace app {

// `shell` is the navigator key of the app shell, whose pages show the bridge's messages,
// editors and the folder browser.
ui::WidgetPtr TrayBridge(const ui::GlobalKey& shell, ui::WidgetPtr child);

}  // namespace app
