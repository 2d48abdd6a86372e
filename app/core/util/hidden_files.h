#pragma once

#include <string_view>

namespace app {

// Whether the folder views hide a file or folder of this name (one path segment): dot files
// and the desktop litter of other systems.
bool isHiddenName(std::string_view name);

}  // namespace app
