#pragma once

// Taking the tunnel over from another account slot, when the user confirms it.

#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// Asks whether to stop `ownerSlot`'s tunnel and connect the active slot; true when the user
// switched and both steps were sent. Errors of the disconnect and the connect reach the caller.
ui::Task<bool> confirmAndHandoffVpn(ui::SafeContext c, std::string ownerSlot);

}  // namespace app
