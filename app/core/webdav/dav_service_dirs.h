#pragma once

#include <string_view>

namespace app::webdav {

// Whether a service folder ("#notes" and its kin) appears below the top level of the path.
bool serviceDirNestedInside(std::string_view relPath);

}  // namespace app::webdav
