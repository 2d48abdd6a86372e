#pragma once

// The page of "/split-tunneling": split tunnelling on or off, its mode and its applications.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr SplitTunnelScreen();

}  // namespace app
