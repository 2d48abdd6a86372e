#pragma once

// Flushes of folders' names shared by the files placed in them. One flush of a folder covers
// every rename made in it before the flush started, so names wait until enough of them gather
// (or the placements end) and go to the disk together; nobody waits meanwhile but what records
// a file, which must not happen before the file's name is on the disk. A flush running beside
// the placements' own file flushes would hold up each of them by a journal commit.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/loop/future.h"

namespace app {

class FolderFlushes {
 public:
  // Names waiting, in all folders, that start the flushes of all of them.
  static constexpr std::size_t batch = 1024;

  // Done once the names made in `folder` up to this call are on the disk; an error when the
  // flush failed. The flush waits for a batch, or for `flushAll`.
  ui::Future<void> covering(const std::filesystem::path& folder);
  // The same, flushed without waiting for others.
  ui::Future<void> coveringNow(const std::filesystem::path& folder);
  // Starts the flush of every folder whose names wait.
  void flushAll();

 private:
  struct Folder {
    std::filesystem::path path;
    std::size_t waiting = 0;
    bool flushing = false;
    // Asked for while a flush ran: the next one starts when it ends.
    bool again = false;
    std::optional<ui::Completer<void>> next;
  };
  void start(const std::shared_ptr<Folder>& folder);
  ui::Task<void> flush(std::shared_ptr<Folder> folder);

  std::unordered_map<std::string, std::shared_ptr<Folder>> folders_;
  // Folders whose names wait, so that a batch does not go through every folder of the pass.
  std::vector<std::shared_ptr<Folder>> pending_;
  std::size_t waiting_ = 0;
};

}  // namespace app
