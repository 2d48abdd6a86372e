#pragma once

// Depth-first listing of a folder that gives every directory before its contents, with the
// status of each file from the listing itself. Links are resolved: a link to a directory is a
// directory under the link's own path, walked once per branch (cycles end); a link to a file
// is a file. Other kinds are left out.

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace app {

struct WalkItem {
  std::string path;  // absolute
  bool isDir = false;
  std::int64_t size = 0;     // files
  std::int64_t mtimeMs = 0;  // files, rounded down
};

class FolderWalk {
 public:
  explicit FolderWalk(const std::string& root);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The next item; nothing at the end.
  std::optional<WalkItem> next();

  // The first failure to list a directory; the walk went on past it.
  const std::optional<std::error_code>& firstError() const { return firstError_; }

 private:
  struct Level {
    DIR* dir;
    std::string path;
    std::shared_ptr<const std::set<std::string>> ancestors;  // real paths on this branch
  };
  // Opens a directory to be walked; false when it is a cycle or cannot be resolved.
  void descend(const std::string& path, std::shared_ptr<const std::set<std::string>> ancestors);
  void fail(int error);

  std::vector<Level> stack_;
  std::optional<std::error_code> firstError_;
};

}  // namespace app
