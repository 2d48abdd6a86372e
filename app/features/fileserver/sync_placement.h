#pragma once

// How sync puts a fetched file in place without losing what the user did meanwhile: the local
// file is checked again right before the replace; an edit made since the decision stays and
// the fetched file becomes a conflict copy, and a replaced file goes to the trash first.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/core/fileserver/file_trash.h"
#include "ui/loop/task.h"

namespace app {

// Where a fetched file waits beside its place: a name of its own, so that a user's own
// "<name>.part" is never written over, and one that the index ignores like every ".part".
std::filesystem::path stagedPathFor(const std::filesystem::path& local);

// Removes what downloads cut by a crash left beside their places: nothing of sync is in flight
// when a pass starts, so every staged file found then is stale.
void removeStaleIncoming(const std::filesystem::path& root);

// Flushes a file's content, or a folder's names, to the disk, off the loop.
ui::Task<void> flushToDisk(std::filesystem::path path);

// What was at a local path when sync decided about it.
struct LocalState {
  bool present = false;
  bool isDir = false;
  std::int64_t size = 0;
  std::int64_t mtimeMs = 0;
};

LocalState localStateOf(const std::filesystem::path& path);

// Whether the path no longer holds what was seen. A file whose time lies in the future still
// counts as seen when only its time differs: the scan records such a time as it found it.
bool changedSince(const std::filesystem::path& path, const LocalState& seen, std::int64_t nowMs);

enum class Placement { placed, keptLocal };

// Moves `staged` (already flushed) to `local`, or to `conflictPath()` when the local file
// changed since `seen`. The conflict copy's folder is flushed here; `local`'s is the caller's
// to flush before it records the file, so that placements into one folder can share a flush.
// Throws when the file to be replaced cannot go to the trash; `staged` then stays.
ui::Task<Placement> placeFetched(FileTrash& trash, std::filesystem::path staged,
                                 std::filesystem::path local, LocalState seen, std::int64_t nowMs,
                                 std::function<std::filesystem::path()> conflictPath);

}  // namespace app
