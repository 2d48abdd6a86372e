#pragma once

// "/servers": the stored servers, foreign ones by group and then the Russian ones, each with
// connect, edit and delete; and the way to add one.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr ServerListScreen();

}  // namespace app
