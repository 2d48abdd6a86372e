// The scan of a few paths that the folder watch reported, so that a local change costs a look
// at what changed instead of a walk of the whole tree.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/folder_walk.h"
#include "app/core/fileserver/vanish_guard.h"

namespace app {

namespace {

namespace fs = std::filesystem;

bool within(std::string_view path, std::string_view folder) {
  return folder.empty() || path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string parentOf(const std::string& rel) {
  auto slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

}  // namespace

ui::Task<bool> FolderIndex::scanPaths(std::vector<std::string> absolutePaths) {
  std::vector<std::string> rels;
  for (const auto& path : absolutePaths) {
    auto rel = relativePathOf(path);
    // The root itself changed: only a whole scan tells what.
    if (!rel) co_return co_await scan();
    rels.push_back(std::move(*rel));
  }
  // Named, not a temporary of the awaiting expression: GCC 12 destroys such temporaries twice.
  std::function<ui::Task<bool>()> work = [this, rels = std::move(rels)]() {
    return scanPathsInTurn(rels);
  };
  co_return co_await exclusive<bool>(std::move(work));
}

ui::Task<bool> FolderIndex::scanPathsInTurn(std::vector<std::string> relPaths) {
  // A path whose parent directory is new to the index is looked at from that parent, so that
  // the parent gets its entry too; the empty text stands for the whole root.
  for (auto& rel : relPaths) {
    while (!rel.empty()) {
      auto parent = parentOf(rel);
      const auto* known = find(parent);
      if (parent.empty() || (known && !known->deleted && known->isDir)) break;
      rel = parent;
    }
  }
  std::sort(relPaths.begin(), relPaths.end());
  relPaths.erase(std::unique(relPaths.begin(), relPaths.end(),
                             [](const auto& a, const auto& b) { return within(b, a); }),
                 relPaths.end());
  if (std::any_of(relPaths.begin(), relPaths.end(), [](const auto& r) { return r.empty(); })) {
    co_return co_await scanInTurn();
  }
  refreshIgnoreRules();
  struct stat status;
  if (::stat(root_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) co_return false;
  bool changed = false;
  bool wholeScanNeeded = false;
  {
    struct Mark {
      bool& flag;
      explicit Mark(bool& f) : flag(f) { flag = true; }
      ~Mark() { flag = false; }
    } mark(scanning_);

    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> seenFolders;
    bool walkFailed = false;
    for (const auto& rel : relPaths) {
      if (isIgnoredPath(rel)) continue;
      auto absolute = root_ + "/" + rel;
      if (::stat(absolute.c_str(), &status) != 0) continue;
      if (!S_ISDIR(status.st_mode)) {
        if (!S_ISREG(status.st_mode)) continue;
        seen.insert(rel);
        auto mtimeMs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 +
                       status.st_mtim.tv_nsec / 1'000'000;
        changed |= co_await recordFound(rel, false, status.st_size, mtimeMs, absolute);
        continue;
      }
      seen.insert(rel);
      seenFolders.insert(rel);
      changed |= co_await recordFound(rel, true, 0, 0, absolute);
      FolderWalk walk(absolute);
      while (auto item = walk.next()) {
        auto itemRel = relativePathOf(item->path);
        if (!itemRel || isIgnoredPath(*itemRel)) continue;
        seen.insert(*itemRel);
        if (item->isDir) seenFolders.insert(*itemRel);
        changed |=
            co_await recordFound(*itemRel, item->isDir, item->size, item->mtimeMs, item->path);
      }
      walkFailed |= walk.firstError().has_value();
    }
    // The folders that hold the paths, so that the guard below knows what is still in them.
    std::set<std::string> parents;
    for (const auto& rel : relPaths) parents.insert(parentOf(rel));
    for (const auto& parent : parents) {
      std::error_code error;
      fs::directory_iterator it(root_ + "/" + parent, error);
      // A folder that went too leaves its paths to the folder above it.
      if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        continue;
      }
      if (!parent.empty()) {
        seen.insert(parent);
        seenFolders.insert(parent);
      }
      for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        auto child = parent.empty() ? it->path().filename().string()
                                    : parent + "/" + it->path().filename().string();
        if (isIgnoredPath(child)) continue;
        seen.insert(child);
        std::error_code kind;
        if (it->is_directory(kind)) seenFolders.insert(child);
      }
      walkFailed |= static_cast<bool>(error);
    }
    // What was under the paths and is gone now was deleted here, unless a listing failed or a
    // folder emptied as an unmounted disk does: the whole scan then decides.
    const std::unordered_set<std::string_view> looked(relPaths.begin(), relPaths.end());
    auto lookedAt = [&](std::string_view path) {
      for (auto end = path.size(); end != std::string_view::npos; end = path.rfind('/', end - 1)) {
        if (looked.count(path.substr(0, end))) return true;
        if (end == 0) break;
      }
      return false;
    };
    std::vector<std::string> vanished;
    for (const auto& entry : live()) {
      if (!seen.count(entry.path) && lookedAt(entry.path)) vanished.push_back(entry.path);
    }
    wholeScanNeeded = walkFailed || vanishedLookUnavailable(vanished, seen, seenFolders);
    if (!wholeScanNeeded) {
      recordVanished(vanished);
      changed |= !vanished.empty();
    }
  }
  if (changed) touch();
  if (wholeScanNeeded) co_return co_await scanInTurn() || changed;
  co_return changed;
}

void FolderIndex::followChanges(bool following) {
  followingChanges_ = following;
  changesLost_ = true;
  changedPaths_.clear();
}

void FolderIndex::noteChanges(const std::vector<std::string>& absolutePaths, bool lost) {
  if (!followingChanges_) return;
  changesLost_ |= lost;
  for (const auto& path : absolutePaths) {
    // The root itself changed: only a whole scan tells what.
    changedPaths_.insert(relativePathOf(path).value_or(""));
  }
  if (changedPaths_.size() > mostReportedPaths) changesLost_ = true;
  if (changesLost_) changedPaths_.clear();
}

ui::Task<bool> FolderIndex::scanChanges() {
  std::function<ui::Task<bool>()> work = [this] { return scanChangesInTurn(); };
  co_return co_await exclusive<bool>(std::move(work));
}

ui::Task<bool> FolderIndex::scanChangesInTurn() {
  if (!changesCovered()) co_return co_await scanInTurn();
  std::vector<std::string> rels(changedPaths_.begin(), changedPaths_.end());
  changedPaths_.clear();
  if (rels.empty()) co_return false;
  try {
    co_return co_await scanPathsInTurn(std::move(rels));
  } catch (...) {
    // The paths taken are not known to be looked at.
    changesLost_ = true;
    throw;
  }
}

ui::Task<bool> FolderIndex::recordFound(const std::string& rel, bool isDir, std::int64_t size,
                                        std::int64_t mtimeMs, const std::string& absolute) {
  auto* entry = find(rel);
  if (isDir) {
    if (entry && !entry->deleted && entry->isDir) co_return false;
    IndexEntry dir;
    dir.path = rel;
    dir.isDir = true;
    if (entry) dir.version = entry->version.bump(device_, now());
    put(std::move(dir));
    co_return true;
  }
  auto nowMs = now();
  if (mtimeMs > nowMs) {
    mtimeMs =
        entry && !entry->deleted && entry->size == size ? std::min(entry->mtimeMs, nowMs) : nowMs;
  }
  if (entry && !entry->deleted && !entry->isDir && entry->size == size &&
      entry->mtimeMs == mtimeMs) {
    co_return false;
  }
  auto hash = (co_await hashes_->hashOf(absolute)).value_or("");
  entry = find(rel);
  if (entry && !entry->deleted && !entry->isDir && !hash.empty() && hash == entry->hash) {
    put(entry->copyWith({.size = size, .mtimeMs = mtimeMs}));
    co_return true;
  }
  IndexEntry file;
  file.path = rel;
  file.size = size;
  file.mtimeMs = mtimeMs;
  file.hash = std::move(hash);
  file.version = (entry ? entry->version : VersionVector()).bump(device_, now());
  put(std::move(file));
  co_return true;
}

}  // namespace app
