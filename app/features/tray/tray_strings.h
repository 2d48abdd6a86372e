#pragma once

// Every text the program's tray shows, by the keys its icons and menus read.

#include "ui/channels/value.h"

namespace app {

class AppLocalizations;

ui::Map trayStrings(const AppLocalizations& texts);

}  // namespace app
