#pragma once

// The automatic connection of the app's start: runs beside the interface, before the home
// screen's own, and at most once per process.

#include "ui/loop/task.h"

namespace ui {
class ProviderContainer;
}

namespace app {

// Starts the connection loop when the active slot wants auto-connect on launch; returns at once.
void startVpnAutoconnectBeforeUi(ui::ProviderContainer& container);

// Up to 8 passes, the later ones after waits of 3, 5, 8, 13, 20, 30 and 60 s; a pass that
// connects then polls the tunnel's state 6 times, 2 s apart. Never throws.
ui::Task<void> runVpnAutoconnectBeforeUi(ui::ProviderContainer& container);

}  // namespace app
