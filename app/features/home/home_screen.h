#pragma once

// The home route's page. The home screen proper (status, connect button, orchestration) plugs
// in here.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr HomeScreen();

}  // namespace app
