#pragma once

// The page of "/app-lock": the PIN lock on and off, a new PIN, the idle timeout and "Lock now".
// Everything it shows comes from the lock controller.

#include <cstdint>
#include <string>

#include "ui/widgets/widget.h"

namespace app {

class AppLocalizations;

ui::WidgetPtr AppLockSettingsScreen();

// How the page describes an idle timeout.
std::string timeoutLabel(const AppLocalizations& t, std::int64_t minutes);

}  // namespace app
