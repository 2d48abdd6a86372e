#pragma once

// The settings screen's tiles with a little state or a choice of their own: theme, default
// camera, automatic updates, beta testing, battery saver, firmware settings and the formats of
// pasted files.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr ThemeTile();
ui::WidgetPtr DefaultCameraTile();
ui::WidgetPtr AutoUpdateTile();
ui::WidgetPtr BetaChannelTile();
// Granted whenever the program does not say otherwise, as on this desktop.
ui::WidgetPtr BatteryTile();
// Nothing unless the program calls the firmware aggressive.
ui::WidgetPtr OemHelperTile();
ui::WidgetPtr PasteFormatTile();

}  // namespace app
