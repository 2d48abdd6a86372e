#pragma once

// A recursive watch of a folder: one watch per directory, directories that appear are watched
// as they appear. Changes reach the listener on the loop that made the watch, a batch at a
// time, as absolute paths; a lost batch (the kernel queue ran over) is reported as `overflow`
// and calls for a scan of everything.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class FolderWatch {
 public:
  using Listener = std::function<void(const std::vector<std::string>& paths, bool overflow)>;

  // Throws std::system_error when the watch cannot be set up.
  FolderWatch(const std::filesystem::path& root, Listener onChange);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // How many directories are watched.
  std::size_t watchedDirectories() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
