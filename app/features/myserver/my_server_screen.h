#pragma once

// "/my-server": this computer as a proxy and WireGuard server for the user's other devices,
// and the user's own servers elsewhere that this computer connects to.

#include "ui/widgets/widget.h"

namespace app {

inline constexpr const char* kClientGroupOpenKey = "skelvan.myserver.open.client.v1";
inline constexpr const char* kVlessGroupOpenKey = "skelvan.myserver.open.vless.v1";
inline constexpr const char* kWgGroupOpenKey = "skelvan.myserver.open.wg.v1";

ui::WidgetPtr MyServerScreen();

// The WireGuard server's section of the page.
ui::WidgetPtr MyServerWgSection();

// The connect selector and the group of own servers to connect to.
ui::WidgetPtr MyServerConnectBar();
ui::WidgetPtr MyServerClientCard();

}  // namespace app
