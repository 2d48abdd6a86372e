#pragma once

// The frame around every routed screen: the seven destinations as a side rail on wide windows
// and as a bottom bar on narrow ones, the app's back action, swipes between destinations, and
// the arrow keys that move focus between the rail and the content.

#include <string>

#include "ui/focus/focus_node.h"
#include "ui/render/input.h"
#include "ui/widgets/widget.h"

namespace app {

inline constexpr double kRailMinWidth = 720;
inline constexpr double kExtendedRailMinWidth = 1100;

// `location`: the router's matched location; `child`: the shell's page stack.
ui::WidgetPtr AppShell(std::string location, ui::WidgetPtr child);

// The one way the shell changes the main screen: closes what is open over the pages, then
// replaces the location.
void goToDestination(ui::BuildContext& context, const std::string& path);

// The app's back action.
void handleAppBack(ui::BuildContext& context);

// For sheets and dialogs: the up and down arrows move between their fields.
ui::KeyResult arrowFocusNav(ui::FocusNode& node, const ui::KeyEvent& event);

}  // namespace app
