/*
 * Walks a folder tree lazily with an explicit stack of open directories instead of recursion. The
 * constructor opens the root, and each next() reads on from the top of the stack until it has an
 * item to give. A subdirectory is pushed before its own item is returned, so its contents come in
 * the calls that follow; an exhausted level is closed and popped.
 */
#include "app/core/fileserver/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/core/fileserver/file_times.h"

namespace app {

namespace {

std::string joinPath(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

FolderWalk::FolderWalk(const std::string& root) {
  descend(root, std::make_shared<const std::set<std::string>>());
}

FolderWalk::~FolderWalk() {
  for (auto& level : stack_) ::closedir(level.dir);
}

void FolderWalk::fail(int error) {
  if (!firstError_) firstError_ = std::error_code(error, std::generic_category());
}

void FolderWalk::descend(const std::string& path,
                         std::shared_ptr<const std::set<std::string>> ancestors) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return;  // ends this branch silently
  // With a link /a/loop to /a, the set already holds /a: the link is still listed as a directory,
  // but nothing below it is.
  if (ancestors->count(resolved)) return;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    fail(errno);
    return;
  }
  // A copy per level keeps siblings apart, so two links to one directory are both walked.
  auto mine = std::make_shared<std::set<std::string>>(*ancestors);
  mine->insert(resolved);
  stack_.push_back(Level{dir, path, std::move(mine)});
}

std::optional<WalkItem> FolderWalk::next() {
  while (!stack_.empty()) {
    auto& level = stack_.back();
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    struct dirent* entry = ::readdir(level.dir);
    if (!entry) {
      if (errno != 0) fail(errno);
      ::closedir(level.dir);
      stack_.pop_back();
      continue;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // One status call per entry, through the open directory.
    if (::fstatat(::dirfd(level.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      if (::fstatat(::dirfd(level.dir), entry->d_name, &st, 0) != 0) continue;
    }
    std::string path = joinPath(level.path, entry->d_name);
    if (S_ISDIR(st.st_mode)) {
      auto ancestors = level.ancestors;
      descend(path, std::move(ancestors));  // may grow the stack: `level` is stale after this
      return WalkItem{std::move(path), true, 0, 0};
    }
    if (S_ISREG(st.st_mode)) {
      return WalkItem{std::move(path), false, std::int64_t(st.st_size), floorMs(st.st_mtim)};
    }
  }
  return std::nullopt;
}

}  // namespace app
