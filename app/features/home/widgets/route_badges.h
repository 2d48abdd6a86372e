#pragma once

// Where the tunnel sends traffic: the internet and home-network routes of an own server, and,
// for the service's administrators, the server really in use.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr DualRouteBadge();
ui::WidgetPtr AdminActiveServerBadge();

}  // namespace app
