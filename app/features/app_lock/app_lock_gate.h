#pragma once

// Stands between the app frame and everything the user sees: a spinner while the lock state
// loads, an error screen with Retry when the secret store failed, the lock screen while the app
// is locked, else the app, whose pointer presses, wheel turns and keys count as activity. The
// app locks when its window is hidden or minimised, and after the idle timeout.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr AppLockGate(ui::WidgetPtr child);

}  // namespace app
