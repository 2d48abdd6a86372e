#pragma once

// The helper daemon's recent log lines ("/logs"), coloured by level, newest at the bottom;
// copied for support or cleared from the title bar.

#include <string_view>

#include "ui/widgets/widget.h"

namespace app {

// 'E', 'W' or 'I': the first character after the line's first blank, when at least two
// follow it.
char logLineLevel(std::string_view line);

ui::WidgetPtr LogsScreen();

}  // namespace app
