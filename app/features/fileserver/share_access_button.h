#pragma once

// The "share access" button beside an address: hands the text to the desktop's share facility
// (on this desktop a "mailto" address).

#include <string>

#include "ui/widgets/widget.h"

namespace app {

// A desktop that takes no "mailto" address leaves a record in the app's error log.
ui::WidgetPtr ShareAccessButton(std::string text, std::string key);

}  // namespace app
