#pragma once

// Symbolic links inside the served folder may point anywhere; the server never follows one
// out of the folder.

#include <sys/stat.h>

#include <optional>
#include <string>

namespace app::webdav {

// The path through all its links; nothing when it cannot be resolved.
std::optional<std::string> realPathOf(const std::string& path);

// The parts of a path below a root, looked at one by one without following links: the cheap
// answer for the common case, a path without links, before it is resolved in full.
struct PartsBelow {
  // No part is a link (parts that do not exist are none).
  bool linkFree = true;
  // Every part before the last exists and is a folder.
  bool foldersThere = true;
  // The last part's own status, when it exists and no link came before it.
  std::optional<struct stat> last;
};
// An lstat for each part, up to the first link or missing part. A path that is not below the
// root, or holds a NUL, counts as a link: it needs the full answer.
PartsBelow partsBelow(const std::string& root, const std::string& path);

// Whether the path, resolved through every link along the part of it that exists, is the
// real root or lies inside it. The parts that do not exist yet cannot be links.
bool staysInside(const std::string& path, const std::string& realRoot);

}  // namespace app::webdav
