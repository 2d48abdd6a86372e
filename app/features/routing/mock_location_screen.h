#pragma once

// The page of "/mock-location": find a place by name, keep favourites, report one as the
// device's location.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr MockLocationScreen();

}  // namespace app
