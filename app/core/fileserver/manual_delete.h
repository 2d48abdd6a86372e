#pragma once

// Deletes made by hand (the WebDAV server's DELETE, the folder browser) joined to the folder
// index: the paths a delete removes are listed first, the item goes into the trash, and the
// paths the index did not know yet get tombstones, so that the other devices learn of them.

#include <string>
#include <vector>

#include "ui/loop/task.h"

namespace app {

class FileTrash;
class FolderIndex;

struct DoomedPath {
  std::string path;  // relative to the index's root
  bool isDir = false;
};

// The path and, for a folder, everything below it (links not followed); empty without an
// index, outside the root, for the root itself and for a path that does not exist.
std::vector<DoomedPath> doomedPathsOf(const std::string& path, const FolderIndex* index);

// Tombstones for the paths that no rule ignores and the index does not know, then a save.
ui::Task<void> markDeletedInIndex(FolderIndex* index, std::vector<DoomedPath> doomed);

// Lists, moves into the trash, then marks the index; false (index untouched) when the move
// failed.
ui::Task<bool> deleteToTrashAndMarkIndex(std::string path, FolderIndex* index, FileTrash& trash);

}  // namespace app
