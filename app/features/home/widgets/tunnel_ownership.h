#pragma once

// What the home screen's parts observe of the tunnel and of who owns it.

#include <optional>

#include "app/core/vpn/vpn_state.h"
#include "ui/state/widget_ref.h"

namespace app {

// The tunnel's state as the program reports it; none before the first report.
std::optional<VpnState> rawStatus(ui::WidgetRef& ref);

// A tunnel owner is recorded and it is not the active slot. The record is read, not observed;
// the active slot is observed.
bool ownedByOtherSlot(ui::WidgetRef& ref);

}  // namespace app
