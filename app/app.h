#pragma once

// The root of the interface: the router with every screen, themes, language, text scale, the
// wrappers around every page, shortcuts, and the app links.

#include <optional>
#include <string>

#include "ui/widgets/widget.h"

namespace app {

// `initialLink`: the link the program was started with, if any.
ui::WidgetPtr SkelvanApp(std::optional<std::string> initialLink = std::nullopt);

}  // namespace app
