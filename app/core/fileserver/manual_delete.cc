/*
 * Joins a delete made by hand to the folder index. The paths are collected while they still exist,
 * the item is moved to the trash, and only then are tombstones seeded and the index saved. A null
 * index is allowed throughout: the delete still happens and nothing is marked.
 */
#include "app/core/fileserver/manual_delete.h"

#include <filesystem>
#include <functional>

#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"

namespace app {

namespace fs = std::filesystem;

std::vector<DoomedPath> doomedPathsOf(const std::string& path, const FolderIndex* index) {
  std::vector<DoomedPath> doomed;
  if (!index) return doomed;
  auto rel = index->relativePathOf(path);
  std::error_code error;
  // Looks at the link itself, so a link whose target is gone still counts as existing.
  if (!rel || !fs::exists(fs::symlink_status(path, error))) return doomed;
  bool isDir = fs::is_directory(path, error);
  doomed.push_back({*rel, isDir});
  if (!isDir || fs::is_symlink(fs::symlink_status(path, error))) return doomed;
  fs::recursive_directory_iterator it(path, error);
  // A walk that fails ends here without throwing, and the paths found so far are returned.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    auto below = index->relativePathOf(it->path().string());
    // Kept apart from `error`, so that one unreadable kind does not end the walk.
    std::error_code kindError;
    if (below) doomed.push_back({*below, it->is_directory(kindError) && !it->is_symlink()});
  }
  return doomed;
}

namespace {

ui::Task<void> seedAll(FolderIndex* index, std::vector<DoomedPath> doomed) {
  for (const auto& item : doomed) {
    if (!index->isIgnoredPath(item.path)) index->seedTombstone(item.path, item.isDir);
  }
  co_return;
}

}  // namespace

ui::Task<void> markDeletedInIndex(FolderIndex* index, std::vector<DoomedPath> doomed) {
  if (!index || doomed.empty()) co_return;
  // `seedAll` takes the list by value, so its task holds a copy of its own and does not depend on
  // this closure staying alive.
  std::function<ui::Task<void>()> seed = [index, doomed = std::move(doomed)] {
    return seedAll(index, doomed);
  };
  co_await index->exclusive(std::move(seed));
  co_await index->flush();
}

ui::Task<bool> deleteToTrashAndMarkIndex(std::string path, FolderIndex* index, FileTrash& trash) {
  // Has to come before the move, after which there is nothing left to walk.
  auto doomed = doomedPathsOf(path, index);
  if (!co_await trash.moveIn(path)) co_return false;
  co_await markDeletedInIndex(index, std::move(doomed));
  co_return true;
}

}  // namespace app
