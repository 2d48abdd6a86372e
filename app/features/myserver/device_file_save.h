#pragma once

// A WireGuard device's client file saved where the user picks in the desktop's file chooser.

#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// The name the chooser offers: WireGuard names the tunnel after the file, and takes at most 15
// letters, digits and "_=+.-" for it.
std::string deviceFileName(const std::string& deviceName);

// Asks where, writes the file there (owner-only, never through a link) and tells the user how
// it went; a cancel says nothing.
ui::Task<void> saveDeviceFile(ui::SafeContext c, std::string conf, std::string deviceName);

}  // namespace app
