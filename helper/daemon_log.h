#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

// The daemon's one log: a ring of recent lines for GETLOGS and the file "helper.log" with one
// older generation.
class DaemonLog {
 public:
  static constexpr size_t kMaxLines = 400;
  static constexpr uint64_t kRotateBytes = 5'242'880;
  // A file this large at start is dropped rather than kept as the older generation.
  static constexpr uint64_t kDropBytes = 20'971'520;

  // Without a file the log runs on the ring alone.
  explicit DaemonLog(std::string filePath);
  ~DaemonLog();
  DaemonLog(const DaemonLog&) = delete;
  DaemonLog& operator=(const DaemonLog&) = delete;

  void appendLog(std::string_view tag, std::string_view text);
  std::string allLogs();
  void clearLogs();

 private:
  std::mutex mutex_;
  const std::string path_;
  std::deque<std::string> logLines;
  int logFile = -1;
  uint64_t logFileSize = 0;
};

// Logs a child's output line by line until its pipe ends, then closes the read end.
void readOutputLines(DaemonLog& log, int fd, const std::string& tag);
