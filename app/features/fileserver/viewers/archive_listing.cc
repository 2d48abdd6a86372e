/*
 * Turns the flat list of stored entry names into one folder level at a time, and derives display
 * sizes and file names from entries. It works on values in memory and touches no file. Matching
 * and extraction both go through the same name normalization, so a name with backslashes is split
 * into the same parts in the browser and on disk.
 */
#include "app/features/fileserver/viewers/archive_listing.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "app/core/util/text.h"

namespace app {

// These endings must match the ones openArchive() accepts, as it throws for others. Case is
// ignored, and a bare ".gz" is no archive here.
bool isArchiveFile(std::string_view name) {
  std::string lower = asciiLowercase(name);
  for (std::string_view end :
       {".zip", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz", ".tbz2", ".tar.xz", ".txz"}) {
    if (lower.ends_with(end)) return true;
  }
  return false;
}

std::string normalizedEntryName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  // Repeated prefixes go too: ".\./a" becomes "././a", skip reaches 4 and "a" is left. skip cannot
  // pass the end, so compare() stays in range.
  std::size_t skip = 0;
  while (out.compare(skip, 2, "./") == 0) skip += 2;
  return out.substr(skip);
}

ArchiveLevel archiveLevel(const std::vector<ArchiveEntry>& entries, std::string_view prefix) {
  std::set<std::string> folders;
  ArchiveLevel level;
  for (const auto& entry : entries) {
    std::string name = normalizedEntryName(entry.name);
    // The prefix ends in a slash, so "a/" does not match "ab/c.txt".
    if (!std::string_view(name).starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    // The folder's own entry, such as "a/" while showing "a/".
    if (rest.empty()) continue;
    // A further slash means a subfolder, even if it has no entry of its own: at "a/", "a/b/c.txt"
    // leaves "b/c.txt" and adds "b". The set merges repeats, and an empty name before a leading
    // slash is left out.
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
      if (slash > 0) folders.emplace(rest.substr(0, slash));
    } else if (entry.isFile) {
      level.files.push_back(entry);
    }
  }
  level.folders.assign(folders.begin(), folders.end());
  // Stable, so names that differ just in case keep their archive order.
  std::stable_sort(level.files.begin(), level.files.end(), [](const auto& a, const auto& b) {
    return asciiLowercase(a.name) < asciiLowercase(b.name);
  });
  return level;
}

bool prefixUp(std::string& prefix) {
  if (prefix.empty()) return false;
  std::vector<std::string_view> pieces;
  std::string_view rest = prefix;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto piece = rest.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // Dropping the last piece turns "a/b/" into "a/" and "a/" into "". The pieces are views into
  // prefix, so the new text is built completely before prefix is overwritten.
  if (!pieces.empty()) pieces.pop_back();
  std::string up;
  for (auto piece : pieces) up.append(piece).append("/");
  prefix = std::move(up);
  return true;
}

std::string formatArchiveSize(std::uint64_t n) {
  constexpr double k = 1024;
  char text[64];
  // Units step by 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB".
  if (n < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
  } else if (n < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", double(n) / k);
  } else if (n >= std::uint64_t(1024) * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.2f GB", double(n) / (k * k * k));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", double(n) / (k * k));
  }
  return text;
}

std::string extractedFileName(std::string_view entryName) {
  std::string name = normalizedEntryName(entryName);
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name) {
    // Separators and other reserved characters become underscores, so "a/x:y.txt" gives "x_y.txt"
    // and the result names something directly in the target folder.
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  if (name.empty() || name == "." || name == "..") return "file";
  return name;
}

}  // namespace app
