#pragma once

// An installed application's icon, 40 by 40, as the platform draws it; a generic glyph while
// there is none (always on this platform).

#include <string>

#include "ui/widgets/widget.h"

namespace app {

// Follows its id: given another one it shows the glyph and asks again.
ui::WidgetPtr AppIcon(std::string packageName);
// Asks once, for the id it was made with.
ui::WidgetPtr AppIconOnce(std::string packageName);

}  // namespace app
