/*
 * Moves fetched files from their staging names to their final places and clears staging files left
 * from earlier runs. localStateOf captures what a path holds, changedSince compares a fresh
 * capture with an older one, and placeFetched uses that answer to choose between replacing the
 * file and making a conflict copy. On either way the staged file moves by a rename, so its content
 * is not copied.
 */
#include "app/features/fileserver/sync_placement.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/core/fileserver/service_dirs.h"
#include "app/core/fileserver/worker_pool.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagedSuffix = ".sync-incoming.part";

}  // namespace

// Staging in the target's own folder keeps the later rename inside one directory: "a.txt" waits as
// "a.txt.sync-incoming.part".
fs::path stagedPathFor(const fs::path& local) {
  return local.string() + std::string(kStagedSuffix);
}

void removeStaleIncoming(const fs::path& root) {
  std::error_code error;
  // Matches are collected first, because deleting entries during the walk leaves it unspecified
  // whether the iterator still sees them.
  std::vector<fs::path> stale;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (walk.depth() == 0 && walk->path().filename() == trashFolderName) {
      walk.disable_recursion_pending();
      continue;
    }
    std::string name = walk->path().filename().string();
    // The client's own partial file of a staged download adds one more ".part".
    if (name.ends_with(".part.part")) name.resize(name.size() - 5);
    std::error_code kind;
    if (name.ends_with(kStagedSuffix) && walk->is_regular_file(kind)) stale.push_back(walk->path());
  }
  for (const auto& path : stale) fs::remove(path, error);
}

// Not a coroutine: g++ 12 mishandles moved captures built inside one.
ui::Task<void> flushToDisk(fs::path path) {
  return onWorker<void>(WorkerPool::shared().offLoop(), [path = std::move(path)] {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fs::filesystem_error("cannot open", path, {errno, std::generic_category()});
    int result = ::fsync(fd);
    // errno is saved before the close, which may overwrite it.
    int code = errno;
    ::close(fd);
    if (result != 0)
      throw fs::filesystem_error("cannot flush", path, {code, std::generic_category()});
  });
}

LocalState localStateOf(const fs::path& path) {
  std::error_code error;
  // The link itself is examined here, so a symlink whose target is gone still counts as present.
  auto status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return {};
  LocalState state{.present = true};
  if (fs::is_directory(fs::status(path, error))) {
    state.isDir = true;
    return state;
  }
  state.size = static_cast<std::int64_t>(fs::file_size(path, error));
  auto time = fs::last_write_time(path, error);
  if (error) return {.present = true, .isDir = true};  // unreadable: never taken for unchanged
  auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  state.mtimeMs = std::chrono::floor<std::chrono::milliseconds>(since).count();
  return state;
}

bool changedSince(const fs::path& path, const LocalState& seen, std::int64_t nowMs) {
  auto now = localStateOf(path);
  if (now.present != seen.present) return true;
  if (!now.present) return false;
  if (now.isDir != seen.isDir) return true;
  if (now.isDir) return false;
  if (now.size != seen.size) return true;
  // With equal sizes, a seen time of 5000 and a current one of 9000, the file counts as unchanged
  // at nowMs 8000 and as changed at nowMs 9000.
  return now.mtimeMs != seen.mtimeMs && now.mtimeMs <= nowMs;
}

ui::Task<Placement> placeFetched(FileTrash& trash, fs::path staged, fs::path local, LocalState seen,
                                 std::int64_t nowMs, std::function<fs::path()> conflictPath) {
  if (changedSince(local, seen, nowMs)) {
    auto conflict = conflictPath();
    fs::rename(staged, conflict);
    co_await flushToDisk(conflict.parent_path());
    co_return Placement::keptLocal;
  }
  // A path that was absent and still is has nothing to save. Otherwise the old file must leave
  // first, since the rename below would replace it silently.
  if (localStateOf(local).present) {
    bool trashed = co_await trash.moveIn(local.string());
    if (!trashed) throw std::runtime_error("не удалось переместить заменяемый файл в корзину");
  }
  fs::rename(staged, local);
  co_return Placement::placed;
}

}  // namespace app
