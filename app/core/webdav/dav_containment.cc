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

bool noLinksBelow(const std::string& root, const std::string& path) {
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  std::size_t at = root.size();
  while (at < path.size()) {
    if (path[at] != '/') return false;
    auto next = path.find('/', at + 1);
    std::string part = path.substr(0, next);
    struct stat status;
    if (::lstat(part.c_str(), &status) != 0) return errno == ENOENT;
    if (S_ISLNK(status.st_mode)) return false;
    if (next == std::string::npos) break;
    at = next;
  }
  return true;
}

bool staysInside(const std::string& path, const std::string& realRoot) {
  std::string existing = path;
  std::optional<std::string> real;
  while (!(real = realPathOf(existing))) {
    // Something that is there and still does not resolve is a dangling or looping link.
    struct stat status;
    if (::lstat(existing.c_str(), &status) == 0) return false;
    auto slash = existing.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    existing.resize(slash);
  }
  if (*real == realRoot) return true;
  if (realRoot == "/") return true;
  return real->size() > realRoot.size() && real->compare(0, realRoot.size(), realRoot) == 0 &&
         (*real)[realRoot.size()] == '/';
}

}  // namespace app::webdav
