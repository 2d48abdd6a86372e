#pragma once

// The sheet that ticks installed applications for split tunnelling. "Done" closes it with the
// ticked ids in the order they were ticked; ids the platform does not list stay ticked.

#include <string>
#include <vector>

#include "ui/router/navigator.h"
#include "ui/widgets/widget.h"

namespace app {

using AppIds = std::vector<std::string>;

ui::WidgetPtr AppPickerSheet(AppIds initiallySelected, ui::Close<AppIds> close);

}  // namespace app
