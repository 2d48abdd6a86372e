#pragma once

// The account-slot menu at the end of a title bar: lists this device's account slots, switches
// the active one, adds an empty slot and removes the active one. Every screen that watches the
// active slot id follows a change made here.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr AccountMenuButton();

}  // namespace app
