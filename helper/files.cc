/*
 * Reads and replaces whole files and creates directory paths, retrying reads and writes that a
 * signal interrupts.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// The text goes to a file beside the target, so the rename stays on one file system and readers
// see either the old content or the new. O_NOFOLLOW makes the open fail if the temporary name is a
// symbolic link.
bool writeFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // An older temporary file may have been created with wider bits.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

void ensureDir(const std::string& path, mode_t mode) {
  // Starting at 1 skips the root slash: "/var/lib/x" creates "/var", "/var/lib" and, after the
  // loop, "/var/lib/x".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), mode);
  }
  ::mkdir(path.c_str(), mode);
  ::chmod(path.c_str(), 0755);
}

// If the open fails, text is left as it was; after a read error it holds the part read so far.
bool readWholeFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}
