#include "app/features/fileserver/sync_placement.h"

#include <chrono>
#include <stdexcept>

namespace app {

namespace fs = std::filesystem;

fs::path stagedPathFor(const fs::path& local) { return local.string() + ".sync-incoming.part"; }

LocalState localStateOf(const fs::path& path) {
  std::error_code error;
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
  return now.mtimeMs != seen.mtimeMs && now.mtimeMs <= nowMs;
}

ui::Task<Placement> placeFetched(FileTrash& trash, fs::path staged, fs::path local, LocalState seen,
                                 std::int64_t nowMs, std::function<fs::path()> conflictPath) {
  if (changedSince(local, seen, nowMs)) {
    fs::rename(staged, conflictPath());
    co_return Placement::keptLocal;
  }
  if (localStateOf(local).present) {
    bool trashed = co_await trash.moveIn(local.string());
    if (!trashed) throw std::runtime_error("не удалось переместить заменяемый файл в корзину");
  }
  fs::rename(staged, local);
  co_return Placement::placed;
}

}  // namespace app
