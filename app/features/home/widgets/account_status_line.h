#pragma once

// "Account: …" under the status, naming whose tunnel runs; only with two or more slots.

#include <optional>
#include <string>

#include "app/core/vpn/vpn_state.h"
#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr AccountStatusLine(VpnState status, bool otherAccount,
                                std::optional<std::string> ownerSlot);

}  // namespace app
