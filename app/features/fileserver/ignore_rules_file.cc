/*
 * Finds, reads and replaces the ignore file of a folder. A save writes the text to a temporary
 * file, flushes it to disk and then renames it over the target, so a failure before the rename
 * leaves the old rules in place.
 */
#include "app/features/fileserver/ignore_rules_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

std::string stignorePath(const std::string& root) {
  const bool separated = !root.empty() && (root.back() == '/' || root.back() == '\\');
  return root + (separated ? "" : "/") + ".stignore";
}

std::string loadIgnoreRules(const std::string& root) {
  std::ifstream in(stignorePath(root), std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  // Streaming an empty file sets the fail bit of `text`, not of `in`, so it yields an empty string
  // like a missing file.
  return in.bad() ? std::string() : text.str();
}

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void writeWhole(const fs::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open", path);
  std::size_t done = 0;
  // A write may take less than asked: of 10 bytes, a first call taking 4 leaves 6 to send from
  // offset 4. An interrupted call is repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail("write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail("sync", path);
}

}  // namespace

void saveIgnoreRules(const std::string& root, std::string text) {
  const fs::path target = stignorePath(root);
  const bool blank = std::ranges::all_of(
      text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
  // Empty text counts as blank too, so `back()` below has a character to look at. Removing a file
  // that does not exist is no error.
  if (blank) {
    fs::remove(target);
    return;
  }
  if (text.back() != '\n') text += '\n';
  // Beside the target, so that the rename stays within one file system.
  fs::path temporary = target;
  temporary += ".tmp-" + std::to_string(::getpid());
  try {
    writeWhole(temporary, text);
    fs::rename(temporary, target);
  } catch (...) {
    // The error code overload does not throw, so the caller gets the failure that led here.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

}  // namespace app
