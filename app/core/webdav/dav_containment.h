#pragma once

// Symbolic links inside the served folder may point anywhere; the server never follows one
// out of the folder.

#include <optional>
#include <string>

namespace app::webdav {

// The path through all its links; nothing when it cannot be resolved.
std::optional<std::string> realPathOf(const std::string& path);

// Whether the path, resolved through every link along the part of it that exists, is the
// real root or lies inside it. The parts that do not exist yet cannot be links.
bool staysInside(const std::string& path, const std::string& realRoot);

}  // namespace app::webdav
