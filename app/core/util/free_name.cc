/*
 * Creates files under names not yet taken and fills them from memory, from another file or by a
 * rename. createFreeFile tries numbered names until an exclusive create succeeds and hands the
 * descriptor to a FreeFile, whose write and copyFrom both end in finish, which closes it and
 * removes the file on failure. A FreeFile therefore serves one write or one copyFrom, after which
 * its descriptor is -1. moveToFreeName tries a rename first and falls back to copyToFreeName where
 * the rename cannot be done.
 */
#include "app/core/util/free_name.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace app {

std::string numberedName(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  std::size_t dot = name.rfind('.');
  // A dot set to name.size() makes the second substr empty, so "notes" becomes "notes (2)" and
  // ".profile" becomes ".profile (2)", while "a.tar.gz" becomes "a.tar (2).gz".
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(dot));
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
FreeFile::FreeFile(FreeFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

// Closes without unlinking: a file dropped before write or copyFrom stays on disk and keeps its
// name.
FreeFile::~FreeFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool FreeFile::finish(bool ok) {
  // fd_ turns -1 before the result is known, so the destructor cannot close the same number twice.
  // A failed close counts as a failed write, since delayed write errors may surface only here.
  if (::close(std::exchange(fd_, -1)) != 0) ok = false;
  if (!ok) ::unlink(path_.c_str());
  return ok;
}

bool FreeFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // errno is consulted only for a negative result; a write that takes nothing ends the loop as a
    // failure instead of spinning.
    if (n <= 0) return finish(false);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return finish(true);
}

bool FreeFile::copyFrom(const std::filesystem::path& source) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  // The target already exists and is empty at this point, so finish(false) has to remove it.
  if (in < 0) return finish(false);
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // One read may need several writes: done advances by what each write took, and a failed one
    // clears ok, which ends both loops.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(fd_, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      done += w > 0 ? w : 0;
    }
    if (!ok) break;
  }
  ::close(in);
  return finish(ok);
}

FreeFile createFreeFile(const std::filesystem::path& dir, std::string_view name, int mode) {
  for (int n = 1;; ++n) {
    std::filesystem::path path = dir / numberedName(name, n);
    // O_EXCL joins the test for the name and the creation in one step, and it also fails on a
    // link, even a dangling one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return FreeFile(std::move(path), fd);
    // A file, a folder or a link of that name: the next number.
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), path.string());
  }
}

std::optional<std::filesystem::path> writeToFreeName(const std::filesystem::path& dir,
                                                     std::string_view name,
                                                     std::string_view bytes) {
  try {
    FreeFile file = createFreeFile(dir, name);
    if (file.write(bytes)) return file.path();
  } catch (const std::system_error&) {
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> copyToFreeName(const std::filesystem::path& dir,
                                                    std::string_view name,
                                                    const std::filesystem::path& source) {
  try {
    FreeFile file = createFreeFile(dir, name);
    if (file.copyFrom(source)) return file.path();
  } catch (const std::system_error&) {
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> moveToFreeName(const std::filesystem::path& dir,
                                                    std::string_view name,
                                                    const std::filesystem::path& source) {
  for (int n = 1;; ++n) {
    std::filesystem::path path = dir / numberedName(name, n);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      return path;
    }
    if (errno == EEXIST) continue;
    // EXDEV means another file system, EINVAL that this one may lack RENAME_NOREPLACE. Both lead
    // to the copy, which counts its names from 1 again.
    if (errno != EXDEV && errno != EINVAL) return std::nullopt;
    auto copied = copyToFreeName(dir, name, source);
    // The source goes only after the copy has been written and closed without error.
    if (copied) ::unlink(source.c_str());
    return copied;
  }
}

}  // namespace app
