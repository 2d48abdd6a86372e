// The scan of a few paths that the folder watch reported, so that a local change costs a look
// at what changed instead of a walk of the whole tree.

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/folder_walk.h"

namespace app {

namespace {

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
  struct Mark {
    bool& flag;
    explicit Mark(bool& f) : flag(f) { flag = true; }
    ~Mark() { flag = false; }
  } mark(scanning_);

  bool changed = false;
  std::unordered_set<std::string> seen;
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
    changed |= co_await recordFound(rel, true, 0, 0, absolute);
    FolderWalk walk(absolute);
    while (auto item = walk.next()) {
      auto itemRel = relativePathOf(item->path);
      if (!itemRel || isIgnoredPath(*itemRel)) continue;
      seen.insert(*itemRel);
      changed |= co_await recordFound(*itemRel, item->isDir, item->size, item->mtimeMs, item->path);
    }
    walkFailed |= walk.firstError().has_value();
  }
  // What was under the paths and is gone now was deleted here, unless a listing failed.
  if (!walkFailed) {
    std::vector<std::string> vanished;
    for (const auto& entry : live()) {
      bool under = std::any_of(relPaths.begin(), relPaths.end(),
                               [&](const auto& rel) { return within(entry.path, rel); });
      if (under && !seen.count(entry.path)) vanished.push_back(entry.path);
    }
    for (const auto& path : vanished) {
      auto* entry = find(path);
      put(entry->copyWith(
          {.version = entry->version.bump(device_, now()), .deleted = true, .deletedAtMs = now()}));
      changed = true;
    }
  }
  if (changed) touch();
  co_return changed;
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
