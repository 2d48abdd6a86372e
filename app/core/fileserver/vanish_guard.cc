/*
 * Charges each vanished path to the nearest folder above it that still exists, and answers true
 * once a single empty folder has lost enough. The root is the empty view.
 */
#include "app/core/fileserver/vanish_guard.h"

#include <string_view>
#include <unordered_map>

namespace app {

namespace {

std::string_view parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool vanishedLookUnavailable(const std::vector<std::string>& vanished,
                             const std::unordered_set<std::string>& seen,
                             const std::unordered_set<std::string>& seenFolders) {
  // The views here and in lost point into the strings of seen and vanished, which must stay
  // unchanged during the call.
  std::unordered_set<std::string_view> holdingSomething;
  for (const auto& path : seen) holdingSomething.insert(parentOf(path));
  std::unordered_map<std::string_view, std::size_t> lost;
  for (const auto& path : vanished) {
    // The folder the path vanished from is its nearest ancestor that is still there.
    auto dir = parentOf(path);
    while (!dir.empty() && !seen.count(std::string(dir))) dir = parentOf(dir);
    if (!dir.empty() && !seenFolders.count(std::string(dir))) continue;
    if (holdingSomething.count(dir)) continue;
    // The count includes the current path. If "a" and nine files in it vanish from an otherwise
    // empty root, all ten are charged to the root and reach the floor.
    if (emptiedFolderLooksUnavailable(++lost[dir])) return true;
  }
  return false;
}

}  // namespace app
