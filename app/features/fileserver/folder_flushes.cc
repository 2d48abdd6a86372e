/*
 * Gathers the names of each folder behind one completer and runs at most one flush per folder at a
 * time. `flush` takes that completer before it awaits the disk, so names added meanwhile get a
 * fresh one and wait for the next round. Nothing here is locked, so calls must not come from
 * several threads at once.
 */
#include "app/features/fileserver/folder_flushes.h"

#include <exception>
#include <utility>

#include "app/features/fileserver/sync_placement.h"

namespace app {

ui::Future<void> FolderFlushes::covering(const std::filesystem::path& folder) {
  auto& state = folders_[folder.string()];
  if (!state) state = std::make_shared<Folder>(Folder{.path = folder});
  if (!state->next) state->next.emplace();
  auto covered = state->next->future();
  if (state->waiting++ == 0) pending_.push_back(state);
  ++waiting_;
  if (waiting_ >= batch) flushAll();
  return covered;
}

ui::Future<void> FolderFlushes::coveringNow(const std::filesystem::path& folder) {
  auto covered = covering(folder);
  start(folders_[folder.string()]);
  return covered;
}

void FolderFlushes::flushAll() {
  for (const auto& folder : std::exchange(pending_, {})) {
    // `coveringNow` leaves its folder in `pending_`, so its names may already have been taken.
    if (folder->waiting > 0) start(folder);
  }
}

void FolderFlushes::start(const std::shared_ptr<Folder>& folder) {
  if (folder->flushing) {
    folder->again = true;
    return;
  }
  folder->flushing = true;
  ui::start(flush(folder));
}

ui::Task<void> FolderFlushes::flush(std::shared_ptr<Folder> folder) {
  auto asked = std::move(*folder->next);
  folder->next.reset();
  waiting_ -= folder->waiting;
  folder->waiting = 0;
  std::exception_ptr failed;
  try {
    co_await flushToDisk(folder->path);
  } catch (...) {
    failed = std::current_exception();
  }
  failed ? asked.completeError(failed) : asked.complete();
  folder->flushing = false;
  bool again = std::exchange(folder->again, false);
  // Names nobody urged stay in `pending_` for the next `flushAll`.
  if (folder->waiting > 0 && again) start(folder);
}

}  // namespace app
