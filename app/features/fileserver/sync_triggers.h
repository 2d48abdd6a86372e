#pragma once

// What starts a slot's sync passes by itself: the watch of the folder (changes settle for
// 1.5 s, then the changed paths are scanned and a forced pass runs), a poll that catches what
// the watch misses, spaced by how long it takes, and the periodic pass every 120 s. The folder
// index hears of every reported path, so that its scans, the passes' among them, look there
// alone while the watch runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace app {

class FolderIndex;

struct SyncTriggerHost {
  using Listener = std::function<void(const std::vector<std::string>& paths, bool overflow)>;

  std::function<std::string()> root;
  std::function<std::shared_ptr<FolderIndex>()> index;
  std::function<bool()> passRunning;
  // A forced pass with the known peers; not awaited.
  std::function<void()> startForcedPass;
  // An unforced pass with an empty peer list; not awaited.
  std::function<void()> startPeriodicPass;
  // Wakes the other devices through the relay, when its agent runs.
  std::function<void()> notifyIndexChanged;
  // The recursive watch of the root, kept while the result lives; throws when it cannot be had.
  std::function<std::shared_ptr<void>(const std::string& root, Listener onChange)> watch;
};

class SyncTriggers {
 public:
  static constexpr auto debounce = std::chrono::milliseconds(1500);
  static constexpr auto firstPoll = std::chrono::seconds(4);
  static constexpr auto slowestPoll = std::chrono::seconds(180);
  static constexpr auto periodicEvery = std::chrono::seconds(120);

  explicit SyncTriggers(SyncTriggerHost host);
  ~SyncTriggers();
  SyncTriggers(const SyncTriggers&) = delete;
  SyncTriggers& operator=(const SyncTriggers&) = delete;

  void startFolderWatch();
  void stopFolderWatch();
  void startPeriodicSync();
  void stopPeriodicSync();
  bool watching() const { return subscription_ != nullptr; }
  bool polling() const { return pollTimer_.isActive(); }

  // Eight times the poll's duration, within 4 s and 180 s; always 180 s while the watch
  // reports changes, when the poll is only the safety net for what it misses.
  static ui::Duration pollSpacing(ui::Duration pollTook, bool watching = false);
  // A text that changes when anything under the root changes: paths, sizes, times.
  static std::string folderSignature(const std::string& root);

 private:
  void onFolderChanged();
  // The index the reports go to: the one the slot has now.
  std::shared_ptr<FolderIndex> followedIndex();
  ui::Task<void> settled();
  void startFolderPoll(const std::string& root, std::int64_t generation);
  void scheduleFolderPoll(const std::string& root, ui::Duration delay, std::int64_t generation);
  ui::Task<void> poll(std::string root, std::int64_t generation);
  ui::Task<void> pollFolder(std::string root);

  SyncTriggerHost host_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::int64_t generation_ = 0;
  std::shared_ptr<void> subscription_;
  ui::Timer debounceTimer_;
  ui::Timer pollTimer_;
  bool pollBusy_ = false;
  std::string lastFolderSig_;
  ui::Timer periodicTimer_;
  std::weak_ptr<FolderIndex> followed_;
};

}  // namespace app
