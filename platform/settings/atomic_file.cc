/*
 * Reads whole files and replaces them by way of a temporary sibling. Both replacing functions
 * follow one path: write the temporary file, sync and close it, rename it over the target, then
 * sync the directory. The sync has to come before the rename, or a crash could leave the target's
 * name on incomplete data. Failures travel as std::system_error, and the temporary file is
 * unlinked on the way out.
 */
#include "platform/settings/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// Takes the cause from errno, so call it straight after the failed system call.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Owns one descriptor; -1 means it owns none. Moving and release() both leave -1 behind, so a
// descriptor is not closed twice, even when close() reports an error.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close() reports the last write-back errors of some file systems, so its result counts.
  int release() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// write() may take less than it is given: if it takes 4 of 10 bytes, the next round offers the
// other 6. A signal before any byte was written just repeats the call.
void writeAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void writeSynced(Fd fd, const std::filesystem::path& path, std::string_view contents) {
  writeAll(fd.get(), contents, path);
  if (::fsync(fd.get()) != 0) fail("cannot sync", path);
  if (fd.release() != 0) fail("cannot close", path);
}

void writeSyncedFile(const std::filesystem::path& path, std::string_view contents) {
  // O_TRUNC drops what an interrupted earlier run left under this name.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) fail("cannot create", path);
  writeSynced(std::move(fd), path, contents);
}

void syncDirectory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) fail("cannot sync directory", dir);
}

void keepGeneration(const std::filesystem::path& target, const std::filesystem::path& previous) {
  // link() refuses an existing name, so the older copy goes first. ENOENT is fine in both calls:
  // there may be no older copy, and on a first write no target either.
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) fail("cannot remove", previous);
  if (::link(target.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
    fail("cannot keep", previous);
  }
}

// Renames `temp` over `target` and makes the rename last.
void putInPlace(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot replace", target);
  auto dir = target.parent_path();
  // A bare name such as "a.json" has an empty parent path, which stands for the current directory.
  syncDirectory(dir.empty() ? std::filesystem::path(".") : dir);
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("cannot open", file);
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", file);
    }
    // Zero bytes means the end of the file, so an empty file gives an empty string, not nullopt.
    if (n == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

void replaceFileAtomically(const std::filesystem::path& target, std::string_view contents,
                           const std::filesystem::path* previous) {
  std::filesystem::path temp = target;
  // The name is fixed, so two replacements of the same target must not overlap.
  temp += ".tmp";
  try {
    writeSyncedFile(temp, contents);
    // This must precede the rename, while `target` still names the old generation.
    if (previous) keepGeneration(target, *previous);
    putInPlace(temp, target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void replaceChosenFile(const std::filesystem::path& target, std::string_view contents) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  // mkostemp() overwrites the six X's inside `temp`, so from here on it holds the real name.
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) fail("cannot create", temp);
  try {
    writeSynced(std::move(fd), temp, contents);
    putInPlace(temp, target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace platform
