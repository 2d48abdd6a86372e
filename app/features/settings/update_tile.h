#pragma once

// "Check for updates": the running version, the outcome of the last check and, when a newer
// package was found, the button that installs it.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr UpdateTile();

}  // namespace app
