#pragma once

// "/servers/edit/:id": one stored server in the form, with its deletion; servers managed by the
// service only say that they cannot be changed.

#include <string>

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr EditServerScreen(std::string id);

}  // namespace app
