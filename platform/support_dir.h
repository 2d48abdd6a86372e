#pragma once

#include <filesystem>

namespace platform {

// The app's support directory: $XDG_DATA_HOME/com.orvandelconnect.skelvan, else
// ~/.local/share/com.orvandelconnect.skelvan. Created on first use.
std::filesystem::path supportDirectory();

}  // namespace platform
