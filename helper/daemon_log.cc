/*
 * Stores tagged log lines in memory and appends them to a size-limited file. Each line enters the
 * ring first, so a file that cannot be opened costs only the copy on disk. One mutex covers the
 * ring, the descriptor and the size, which lets several reader threads log through the same
 * object.
 */
#include "daemon_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "text.h"

namespace {

// Owner only, like every other file of the daemon; a file an earlier version left readable
// to all is narrowed too.
int openLogFile(const std::string& path, int extraFlags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0600);
  // The mode given to open applies only to a file it creates, so an existing one needs this call.
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

DaemonLog::DaemonLog(std::string filePath) : path_(std::move(filePath)) {
  if (path_.empty()) return;
  logFile = openLogFile(path_, 0);
  struct stat st {};
  // Bytes from earlier runs count towards the limit.
  if (logFile >= 0 && ::fstat(logFile, &st) == 0) logFileSize = static_cast<uint64_t>(st.st_size);
}

DaemonLog::~DaemonLog() {
  if (logFile >= 0) ::close(logFile);
}

void DaemonLog::appendLog(std::string_view tag, std::string_view text) {
  std::string line;
  // The 4 covers "[", "] " and the newline added later for the file.
  line.reserve(tag.size() + text.size() + 4);
  line.append("[").append(tag).append("] ").append(text);

  std::lock_guard lock(mutex_);
  logLines.push_back(line);
  while (logLines.size() > kMaxLines) logLines.pop_front();
  if (logFile < 0) return;

  // The 1 is the newline. A file that lands exactly on kRotateBytes is still kept.
  if (logFileSize + line.size() + 1 > kRotateBytes) {
    ::close(logFile);
    if (logFileSize > kDropBytes)
      ::unlink(path_.c_str());
    else
      ::rename(path_.c_str(), (path_ + ".1").c_str());
    // O_TRUNC gives an empty file even when the unlink or rename above failed, so the size of 0
    // holds.
    logFile = openLogFile(path_, O_TRUNC);
    logFileSize = 0;
    if (logFile < 0) return;
  }
  line.push_back('\n');
  writeAll(logFile, line);
  logFileSize += line.size();
}

std::string DaemonLog::allLogs() {
  std::lock_guard lock(mutex_);
  std::string all;
  for (size_t i = 0; i < logLines.size(); ++i) {
    if (i > 0) all.push_back('\n');
    all.append(logLines[i]);
  }
  return all;
}

void DaemonLog::clearLogs() {
  std::lock_guard lock(mutex_);
  logLines.clear();
}

void readOutputLines(DaemonLog& log, int fd, const std::string& tag) {
  // Carries an unfinished line over to the next read; what is left without a newline when the pipe
  // ends is dropped.
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      const std::string line = trim(std::string_view(pending).substr(0, newline));
      pending.erase(0, newline + 1);
      if (!line.empty()) log.appendLog(tag, line);
    }
  }
  ::close(fd);
}
