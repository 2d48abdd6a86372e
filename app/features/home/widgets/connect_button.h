#pragma once

// The home screen's main control: connect, the connect under way with its cancel, disconnect.

#include <optional>

#include "app/core/models/server.h"
#include "app/core/vpn/vpn_state.h"
#include "ui/widgets/widget.h"

namespace app {

// `status` is the shown state; `server` the selected server when the selection names one.
ui::WidgetPtr ConnectButton(VpnState status, std::optional<Server> server, bool autoSelection);

}  // namespace app
