#pragma once

// A read-only browser of one archive, level by level as if it were a folder. The archive is
// read off the loop, headers only; an opened file is extracted into the app's private
// temporary folder and handed to the desktop's default application.

#include <string>

#include "ui/widgets/widget.h"

namespace app {

// A route page; the title is the archive's name.
ui::WidgetPtr ArchiveBrowserScreen(std::string path, std::string title);

}  // namespace app
