/*
 * Checks relative paths before they are joined to a sync root, and builds and recognises the names
 * of conflict copies. It works on text alone, except that freeConflictName asks its caller which
 * names are taken.
 */
#include "app/features/fileserver/sync_paths.h"

#include <optional>
#include <regex>

namespace app {

namespace {

// A leading dot does not start an extension: ".profile" stays whole, while "a.tar.gz" splits into
// "a.tar" and ".gz".
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

bool isSafeName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Every segment must pass isSafeName, so empty ones fail too: "/a", "a//b" and "a/" are all
// rejected.
bool isSafeRelativePath(std::string_view path) {
  if (path.empty()) return false;
  while (true) {
    auto slash = path.find('/');
    if (!isSafeName(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path = path.substr(slash + 1);
  }
}

std::optional<std::filesystem::path> joinUnderRoot(const std::filesystem::path& root,
                                                   std::string_view relPath) {
  if (!isSafeRelativePath(relPath)) return std::nullopt;
  auto base = root.lexically_normal();
  auto joined = (root / std::filesystem::path(std::string(relPath))).lexically_normal();
  auto rel = joined.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return std::filesystem::path(root.string() + "/" + std::string(relPath));
}

// "docs/a.txt" with "d2" becomes "docs/a.sync-conflict-d2.txt", keeping the folder and the
// extension.
std::string conflictNameFor(std::string_view path, std::string_view deviceId) {
  auto slash = path.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto [base, extension] = splitExtension(name);
  return std::string(dir) + std::string(base) + ".sync-conflict-" + std::string(deviceId) +
         std::string(extension);
}

std::string freeConflictName(std::string_view path, std::string_view deviceId,
                             const std::function<bool(const std::string& relPath)>& taken) {
  std::string name = conflictNameFor(path, deviceId);
  // Numbering starts at 2: after "d2" come "d2-2" and "d2-3", a form isConflictCopyName also
  // accepts.
  for (int n = 2; taken(name); ++n) {
    name = conflictNameFor(path, std::string(deviceId) + "-" + std::to_string(n));
  }
  return name;
}

bool isConflictCopyName(std::string_view name) {
  static const std::regex kPattern(R"(.+\.sync-conflict-d[0-9]+(-[0-9]+)?(\.[^.]*)?)");
  return std::regex_match(name.begin(), name.end(), kPattern);
}

}  // namespace app
