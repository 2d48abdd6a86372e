/*
 * Judges a relative path by its text alone, without looking at the disk. Both path checks walk the
 * segments through anySegment and differ only in the question they put to each one, so a rule
 * about position relies on the index that anySegment passes along.
 */
#include "app/core/fileserver/service_dirs.h"

#include <algorithm>

namespace app {

namespace {

// Calls fn(segment, index) for each segment split at "/"; stops when fn answers true.
template <class F>
bool anySegment(std::string_view path, F fn) {
  std::size_t index = 0;
  for (;;) {
    auto slash = path.find('/');
    // With no slash left, substr(0, npos) gives the rest of the path, so the last segment needs no
    // special case. An empty path still yields one empty segment.
    if (fn(path.substr(0, slash), index++)) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

bool ServiceDirs::isServiceName(std::string_view segment) {
  return std::find(names.begin(), names.end(), segment) != names.end();
}

bool ServiceDirs::nestedInside(std::string_view relPath) {
  return anySegment(relPath, [](std::string_view segment, std::size_t index) {
    return index > 0 && isServiceName(segment);
  });
}

bool isBuiltInIgnored(std::string_view relPath) {
  auto lastSlash = relPath.rfind('/');
  auto last = lastSlash == std::string_view::npos ? relPath : relPath.substr(lastSlash + 1);
  if (last.ends_with(".part")) return true;
  return anySegment(relPath, [](std::string_view segment, std::size_t index) {
    // empty() has to be tested before front(), which is undefined on an empty view.
    return (index == 0 && segment == trashFolderName) || segment.empty() ||
           segment.front() == '.' || (index > 0 && ServiceDirs::isServiceName(segment));
  });
}

}  // namespace app
