/*
 * Decides whether a path stays within a folder once symbolic links are followed. partsBelow
 * inspects each part with lstat and reports whether a link is in the way; staysInside resolves the
 * path in full through realPathOf and compares the result with the root.
 */
#include "app/core/webdav/dav_containment.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace app::webdav {

std::optional<std::string> realPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

PartsBelow partsBelow(const std::string& root, const std::string& path) {
  PartsBelow parts;
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0 ||
      path.find('\0') != std::string::npos) {
    parts.linkFree = false;
    return parts;
  }
  std::size_t at = root.size();
  while (at < path.size()) {
    // A slash must follow the root: "/srv/ab" begins with "/srv/a" but isn't below it.
    if (path[at] != '/') {
      parts.linkFree = false;
      return parts;
    }
    auto next = path.find('/', at + 1);
    bool isLast = next == std::string::npos;
    struct stat status;
    if (::lstat(path.substr(0, next).c_str(), &status) != 0) {
      // Only a part that's plainly missing counts as link-free; after any other error nothing is
      // known about it.
      parts.linkFree = errno == ENOENT;
      parts.foldersThere = isLast;
      return parts;
    }
    if (S_ISLNK(status.st_mode)) {
      parts.linkFree = false;
      return parts;
    }
    if (isLast) {
      parts.last = status;
    } else if (!S_ISDIR(status.st_mode)) {
      parts.foldersThere = false;
    }
    at = next;
  }
  return parts;
}

bool staysInside(const std::string& path, const std::string& realRoot) {
  if (path.find('\0') != std::string::npos) return false;
  std::string existing = path;
  std::optional<std::string> real;
  // Cuts parts off the end until something resolves: for a missing "/srv/new/a.txt" it tries
  // "/srv/new", then "/srv".
  while (!(real = realPathOf(existing))) {
    // Something that is there and still does not resolve is a dangling or looping link.
    struct stat status;
    if (::lstat(existing.c_str(), &status) == 0) return false;
    auto slash = existing.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    existing.resize(slash);
  }
  if (*real == realRoot) return true;
  // Needed apart, because the slash test below would look behind the root's own slash.
  if (realRoot == "/") return true;
  return real->size() > realRoot.size() && real->compare(0, realRoot.size(), realRoot) == 0 &&
         (*real)[realRoot.size()] == '/';
}

}  // namespace app::webdav
