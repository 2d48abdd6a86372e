#pragma once

// A PDF the remote browser has downloaded to a temporary file: offered to the desktop's
// application, and deleted when the screen goes.

#include <string>

#include "ui/widgets/widget.h"

namespace app {

// A route page; the title is the file's name.
ui::WidgetPtr WebDavPdfViewer(std::string path);

}  // namespace app
