#pragma once

// Symbolic links inside the served folder may point anywhere; the server never follows one
// out of the folder.

#include <optional>
#include <string>

namespace app::webdav {

// The path through all its links; nothing when it cannot be resolved.
std::optional<std::string> realPathOf(const std::string& path);

// Whether no part of the path below `root` is a link (parts that do not exist are none); the
// cheap answer for the common case, before the path is resolved in full.
bool noLinksBelow(const std::string& root, const std::string& path);

// Whether the path, resolved through every link along the part of it that exists, is the
// real root or lies inside it. The parts that do not exist yet cannot be links.
bool staysInside(const std::string& path, const std::string& realRoot);

}  // namespace app::webdav
