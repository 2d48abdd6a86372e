#pragma once

// Files the program finds beside itself (its libraries, data and pictures): the same relative
// places in an installation, wherever it was made, and in the build tree, where the build puts
// copies beside each program.

#include <string>

namespace ui::gtk {

// `relative` under the folder of the running executable (symbolic links resolved).
std::string besideProgram(const char* relative);

}  // namespace ui::gtk
