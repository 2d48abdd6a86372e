#pragma once

// Repair on a tap, another server on a long press; shown only while this slot's tunnel is up.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr RefreshButton();

}  // namespace app
