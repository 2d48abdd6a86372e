/*
 * Turns folder changes and elapsed time into sync passes. Reports from the watch go first to the
 * index and then, like a poll that found a difference, to onFolderChanged, which restarts one
 * debounce timer; when that runs out, settled scans the reported paths, notifies and starts a
 * forced pass. The poll is a chain of one-shot timers, each armed after the poll before it has
 * ended, while the periodic pass runs on a timer of its own. generation_ ends the poll chain of a
 * stopped watch, and alive_ tells suspended coroutines that the object is gone.
 */
#include "app/features/fileserver/sync_triggers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/service_dirs.h"
#include "ui/loop/future.h"

namespace app {

namespace fs = std::filesystem;

SyncTriggers::SyncTriggers(SyncTriggerHost host) : host_(std::move(host)) {}

// The flag is cleared as well as released: settled, poll and pollFolder hold their own copy of the
// pointer, so after an await they can read it without touching the destroyed object.
SyncTriggers::~SyncTriggers() {
  *alive_ = false;
  stopFolderWatch();
  stopPeriodicSync();
}

void SyncTriggers::startFolderWatch() {
  stopFolderWatch();
  auto root = host_.root();
  std::error_code error;
  if (root.empty() || !fs::is_directory(root, error)) return;
  const auto trash = root + "/" + std::string(trashFolderName);
  auto onChange = [this, trash, alive = std::weak_ptr<bool>(alive_)](
                      const std::vector<std::string>& paths, bool overflow) {
    if (alive.expired()) return;
    std::vector<std::string> kept;
    for (const auto& path : paths) {
      // The slash test keeps siblings that merely begin with the trash folder's name. The index
      // stays in range, because a path equal to `trash` has already matched.
      bool inTrash = path == trash || (path.starts_with(trash) && path[trash.size()] == '/');
      if (!inTrash) kept.push_back(path);
    }
    // An overflow goes on even with no path left, since the list of changes is then incomplete.
    if (kept.empty() && !overflow) return;
    // The index is told before onFolderChanged, which returns early during a pass and would
    // otherwise lose these paths.
    if (auto index = followedIndex()) index->noteChanges(kept, overflow);
    onFolderChanged();
  };
  try {
    if (host_.watch) subscription_ = host_.watch(root, onChange);
  } catch (const std::exception&) {
    subscription_.reset();
  }
  // The index follows only when a watch was obtained; without reports it has to keep scanning the
  // whole tree. The poll below starts in both cases.
  if (subscription_) followedIndex();
  startFolderPoll(root, generation_);
}

void SyncTriggers::stopFolderWatch() {
  // A poll already under way cannot be cancelled with the timer; it sees the new number when it
  // finishes and does not arm another.
  ++generation_;
  subscription_.reset();
  debounceTimer_.cancel();
  pollTimer_.cancel();
  if (auto index = followed_.lock()) index->followChanges(false);
  followed_.reset();
}

// A new index (another device id, say) starts out following, and so with a whole scan.
std::shared_ptr<FolderIndex> SyncTriggers::followedIndex() {
  auto index = host_.index();
  if (index && index != followed_.lock()) {
    if (auto before = followed_.lock()) before->followChanges(false);
    index->followChanges(true);
    followed_ = index;
  }
  return index;
}

// Changes while a pass runs (its own downloads among them) start no timer; the index keeps
// them for its next scan, and the poll finds the rest.
void SyncTriggers::onFolderChanged() {
  if (host_.passRunning && host_.passRunning()) return;
  // Each change restarts the wait: with ten changes 100 ms apart, the last at 900 ms, the timer
  // fires once, at 2400 ms.
  debounceTimer_.cancel();
  debounceTimer_ = ui::Timer::oneShot(debounce, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) ui::spawn(settled());
  });
}

ui::Task<void> SyncTriggers::settled() {
  auto alive = alive_;
  // Without a watch only the poll gets here, and its scan already looked.
  if (auto index = host_.index(); index && watching()) {
    try {
      co_await index->scanChanges();
    } catch (const std::exception&) {
    }
  }
  // The scan may have outlived this object, so the flag is read before host_ is used again. A scan
  // that threw still leads to a pass.
  if (!*alive) co_return;
  if (host_.notifyIndexChanged) host_.notifyIndexChanged();
  host_.startForcedPass();
}

void SyncTriggers::startFolderPoll(const std::string& root, std::int64_t generation) {
  // The signature is the baseline for the first poll and is needed only without an index, which
  // keeps its own record of the files.
  lastFolderSig_ = host_.index() ? std::string() : folderSignature(root);
  if (generation == generation_) scheduleFolderPoll(root, firstPoll, generation);
}

void SyncTriggers::scheduleFolderPoll(const std::string& root, ui::Duration delay,
                                      std::int64_t generation) {
  pollTimer_.cancel();
  pollTimer_ =
      ui::Timer::oneShot(delay, [this, root, generation, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) ui::spawn(poll(root, generation));
      });
}

// A full scan of a large tree every few seconds would cost an idle slot a tenth of a core
// when the watch already reports every change.
ui::Duration SyncTriggers::pollSpacing(ui::Duration pollTook, bool watching) {
  if (watching) return slowestPoll;
  // A poll of 1 s is followed by a wait of 8 s; 30 ms gives 240 ms, raised to 4 s, and 25 s gives
  // 200 s, cut to 180 s.
  return std::clamp<ui::Duration>(pollTook * 8, firstPoll, slowestPoll);
}

// The poll is timed on the real clock: its cost is the disk's, not the loop's.
ui::Task<void> SyncTriggers::poll(std::string root, std::int64_t generation) {
  auto alive = alive_;
  auto started = std::chrono::steady_clock::now();
  auto work = pollFolder(root);
  co_await work;
  if (!*alive || generation != generation_) co_return;
  auto took = std::chrono::duration_cast<ui::Duration>(std::chrono::steady_clock::now() - started);
  scheduleFolderPoll(root, pollSpacing(took, watching()), generation);
}

ui::Task<void> SyncTriggers::pollFolder(std::string root) {
  // A restarted watch can begin a new chain while the old chain's scan is still running; the
  // second poll then does nothing.
  if (pollBusy_) co_return;
  pollBusy_ = true;
  auto alive = alive_;
  bool changed = false;
  try {
    if (auto index = host_.index()) {
      changed = co_await index->scan();
    } else if (auto signature = folderSignature(root); signature != lastFolderSig_) {
      lastFolderSig_ = signature;
      changed = true;
    }
  } catch (const std::exception&) {
  }
  // This check comes before pollBusy_ is reset, because the flag is a member and may be gone after
  // the await.
  if (!*alive) co_return;
  pollBusy_ = false;
  if (changed) onFolderChanged();
}

void SyncTriggers::startPeriodicSync() {
  // Starting again restarts the 120 s count. Stopping the folder watch leaves this timer running.
  periodicTimer_.cancel();
  periodicTimer_ = ui::Timer::periodic(periodicEvery, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) host_.startPeriodicPass();
  });
}

void SyncTriggers::stopPeriodicSync() { periodicTimer_.cancel(); }

std::string SyncTriggers::folderSignature(const std::string& root) {
  struct Item {
    std::string path;
    bool file;
    std::uintmax_t size;
    std::int64_t mtimeMs;
  };
  std::vector<Item> items;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    auto status = it->symlink_status(error);
    if (error) break;
    Item item{it->path().string(), fs::is_regular_file(status), 0, 0};
    if (item.file) {
      item.size = it->file_size(error);
      auto time = it->last_write_time(error);
      if (error) break;
      item.mtimeMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    }
    items.push_back(std::move(item));
  }
  // Directory iteration has no fixed order, so without the sort an unchanged tree could give a
  // different signature.
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.path < b.path; });
  std::string text;
  for (const auto& item : items) {
    if (item.file) {
      text +=
          item.path + "|" + std::to_string(item.size) + "|" + std::to_string(item.mtimeMs) + ";";
    } else {
      // A folder adds its path and a slash, without size or time, so an empty new folder still
      // changes the text.
      text += item.path + "/;";
    }
  }
  // std::hash promises equal results only within one run of the program, which is enough for a
  // value compared in memory.
  return std::to_string(std::hash<std::string>{}(text));
}

}  // namespace app
