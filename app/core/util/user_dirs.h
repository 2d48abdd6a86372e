#pragma once

// The user's desktop and download folders as the desktop names them in "user-dirs.dirs"
// (below $XDG_CONFIG_HOME, else ~/.config), else $HOME/Desktop and $HOME/Downloads.

#include <filesystem>

namespace app {

std::filesystem::path userDesktopDir();
std::filesystem::path userDownloadDir();

}  // namespace app
