#pragma once

// What the home route shows: the title bar with its switches, the tunnel's state, the connect
// and refresh buttons and the cards around them. The home screen's state builds it.

#include <functional>

#include "ui/state/provider.h"
#include "ui/widgets/widget.h"

namespace app {

// The remote folder's block below the buttons while the tunnel is up; the file side supplies
// it.
extern const ui::Provider<std::function<ui::WidgetPtr()>> remoteFolderBlockProvider;

ui::WidgetPtr HomeLayout();

}  // namespace app
