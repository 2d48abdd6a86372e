/*
 * Does the folder browser's work with direct system calls and std::filesystem, mostly reporting
 * failure as a result value instead of an exception. Paths are handled as text: a trailing slash
 * is cut, then parent, name and containment are worked out from the string. Moves go through
 * renameNoReplace(), which leaves a taken name alone, while copies and writes first ask
 * uniqueDest() for a free name and then create the target in a way that refuses an existing one.
 * Entry types are mostly read without following links, so that a link is not mistaken for what it
 * points to.
 */
#include "app/features/folder_browser/file_operations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/core/util/text.h"
#include "app/core/util/user_dirs.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/folder_browser/folder_listing.h"
#include "platform/child_process.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// lstat looks at the entry itself, so a link whose target is gone still counts as a taken name.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A link to a folder is not a real folder, and a missing path gives false without an exception.
bool isRealFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

bool isRealFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// The added "/" keeps siblings apart: "/a/bc" starts with "/a/b" but is not inside it. The folder
// must come without a trailing slash.
bool isInside(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

std::string envOr(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::optional<std::string> findOnPath(const std::string& program) {
  const std::string path = envOr("PATH");
  // The bound includes path.size() so that an empty entry at the end is seen: "/bin:" yields
  // "/bin" and then "", and an empty entry means the current folder.
  for (std::size_t start = 0; start <= path.size();) {
    auto colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    const std::string dir = path.substr(start, colon - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return std::nullopt;
}

}  // namespace

// The blanks go first, so " .. " is recognised as ".." and refused. Separators are replaced, not
// cut: "b/c.txt" becomes "b_c.txt".
std::string fbSanitize(std::string_view name) {
  std::string out(trimText(name));
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  if (out == "." || out == "..") return {};
  return out;
}

std::string fbJoin(std::string_view folder, std::string_view name) {
  return std::string(withoutTrailingSlash(folder)) + "/" + std::string(name);
}

std::string fbParent(std::string_view path) {
  path = withoutTrailingSlash(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // With the only slash at the front the parent is the root: "/a" gives "/", "/r/a" gives "/r". A
  // bare name has no parent and gives an empty string.
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

RenameOutcome renameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so no other process can take the name in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return RenameOutcome::done;
  }
  if (errno == EEXIST) return RenameOutcome::exists;
  // EINVAL and ENOSYS can mean that the file system or the kernel does not know the flag. Any
  // other error, such as a missing source or a target on another file system, is final.
  if (errno != EINVAL && errno != ENOSYS) return RenameOutcome::failed;
  // A file system without the flag: the check and the rename as close together as it gets.
  if (exists(to)) return RenameOutcome::exists;
  return ::rename(from.c_str(), to.c_str()) == 0 ? RenameOutcome::done : RenameOutcome::failed;
}

bool makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // errno is tested before isRealFolder(), whose own system call could change it. A file or a link
  // in the way is a failure.
  return errno == EEXIST && isRealFolder(path);
}

MoveOutcome moveEntryInto(const std::string& path, bool isFolder, const std::string& chosen) {
  const std::string source(withoutTrailingSlash(path));
  // Must come before the rename: the kernel answers a move into the entry's own tree with EINVAL,
  // which renameNoReplace() reads as a missing flag.
  if (isFolder && isInside(chosen, source)) return MoveOutcome::intoItself;
  if (chosen == fbParent(source)) return MoveOutcome::sameFolder;
  switch (renameNoReplace(source, fbJoin(chosen, fbName(source)))) {
    case RenameOutcome::done:
      return MoveOutcome::moved;
    case RenameOutcome::exists:
      return MoveOutcome::exists;
    case RenameOutcome::failed:
      break;
  }
  return MoveOutcome::failed;
}

// Each path is handled alone, so a failure is counted and the next one still runs. The type is
// read from disk here, whereas moveEntryInto() takes it from its caller; links and missing entries
// count as failed.
TransferCount transferInto(const std::vector<std::string>& paths, const std::string& chosen,
                           bool move) {
  TransferCount count;
  for (const auto& path : paths) {
    const std::string source(withoutTrailingSlash(path));
    const bool folder = isRealFolder(source);
    if (!folder && !isRealFile(source)) {
      ++count.failed;
      continue;
    }
    if (folder && isInside(chosen, source)) {
      ++count.failed;
      continue;
    }
    if (move) {
      // An entry already in the chosen folder counts neither as done nor as failed. A copy to the
      // same folder goes on and gets a new name.
      if (chosen == fbParent(source)) continue;
      auto outcome = renameNoReplace(source, fbJoin(chosen, fbName(source)));
      ++(outcome == RenameOutcome::done ? count.done : count.failed);
      continue;
    }
    try {
      const std::string target = uniqueDest(chosen, fbName(source));
      if (folder) {
        copyDirectory(source, target);
      } else {
        fs::copy_file(source, target);
      }
      ++count.done;
    } catch (const std::exception&) {
      ++count.failed;
    }
  }
  return count;
}

void copyDirectory(const std::string& source, const std::string& target) {
  // Made before the contents are read, so empty folders are copied too.
  fs::create_directories(target);
  for (const auto& item : fs::directory_iterator(source)) {
    const auto status = item.symlink_status();
    const std::string into = fbJoin(target, item.path().filename().string());
    if (fs::is_directory(status)) {
      copyDirectory(item.path().string(), into);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(item.path(), into);
    }
  }
}

std::optional<std::string> copyFileInto(const std::string& source, const std::string& folder,
                                        const std::string& name) {
  // The second test follows links, so a link to a regular file is accepted and the content behind
  // it is copied.
  if (!isRealFile(source) && !fs::is_regular_file(source)) return std::nullopt;
  const std::string target = uniqueDest(folder, name);
  std::error_code error;
  // copy_file refuses an existing target, so a name taken meanwhile is never overwritten.
  if (!fs::copy_file(source, target, error) || error) return std::nullopt;
  return target;
}

bool writeFileInto(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string target = uniqueDest(folder, name);
  // O_EXCL makes the open fail if the name was taken after uniqueDest() chose it.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t written = 0;
  // write() may take less than it was given: of 10 bytes perhaps 4, then the loop offers the other
  // 6.
  while (written < bytes.size()) {
    auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += std::size_t(n);
  }
  // Some file systems report a write error only at close, so its result counts. It stands first in
  // the condition so that the descriptor is closed even after a short write, and an incomplete
  // file is removed.
  const bool ok = ::close(fd) == 0 && written == bytes.size();
  if (!ok) ::unlink(target.c_str());
  return ok;
}

// A file counts as itself and a folder as the sum of the regular files below it. A link or a
// missing path gives zero for both numbers.
SizeResult computeSize(const std::string& path) {
  SizeResult size;
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (fs::is_regular_file(status)) {
    auto bytes = fs::file_size(path, error);
    return error ? SizeResult{} : SizeResult{std::int64_t(bytes), 1};
  }
  if (!fs::is_directory(status)) return size;
  // The iterator does not descend into linked folders. An error of the walk ends it and the sums
  // so far are returned.
  for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code itemError;
    // is_regular_file() follows links, so the second test is needed to keep a linked file from
    // being counted. Errors of one item go to itemError and do not stop the walk.
    if (!it->is_regular_file(itemError) || it->is_symlink(itemError)) continue;
    auto bytes = it->file_size(itemError);
    if (itemError) continue;
    size.bytes += std::int64_t(bytes);
    ++size.files;
  }
  return size;
}

// A link is removed itself and its target stays. A path that is already gone is no error and gives
// true.
bool deleteForGood(const std::string& path) {
  std::error_code error;
  if (isRealFolder(path)) {
    fs::remove_all(path, error);
  } else {
    fs::remove(path, error);
  }
  return !error;
}

std::optional<std::string> desktopFolder() {
  if (envOr("HOME").empty()) return std::nullopt;
  std::error_code error;
  for (const fs::path& dir : {userDesktopDir(), fs::path(envOr("HOME")) / "Desktop"}) {
    if (fs::is_directory(dir, error)) return dir.string();
  }
  return std::nullopt;
}

DesktopLink createDesktopLink(const std::string& folder) {
  auto desktop = desktopFolder();
  if (!desktop) return DesktopLink::failed;
  const std::string link = fbJoin(*desktop, fbName(folder));
  // symlink() refuses an existing name by itself, so no check is needed beforehand and EEXIST
  // tells that the entry was kept.
  if (::symlink(folder.c_str(), link.c_str()) == 0) return DesktopLink::created;
  return errno == EEXIST ? DesktopLink::kept : DesktopLink::failed;
}

// The path is taken by value because the coroutine may outlive the caller's string.
ui::Task<bool> runXdgOpen(std::string path) {
  auto program = findOnPath("xdg-open");
  if (!program) co_return false;
  std::unique_ptr<platform::ChildProcess> child;
  try {
    child = std::make_unique<platform::ChildProcess>(std::vector<std::string>{*program, path},
                                                     platform::ChildProcess::Options{});
  } catch (const std::exception&) {
    co_return false;
  }
  // The child object stays in the coroutine's frame until the process has ended.
  co_await child->exited();
  co_return true;
}

}  // namespace app
