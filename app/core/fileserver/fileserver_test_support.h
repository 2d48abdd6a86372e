#pragma once

// Test scaffolding of the file store: a fresh temporary folder, a virtual-time loop that also
// waits for work posted back from other threads, files written and read whole, and outside
// commands run with their output captured.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/fileserver/file_times.h"
#include "app/core/fileserver/worker_pool.h"
#include "ui/loop/future.h"

namespace app::testing {

class TempFolder {
 public:
  TempFolder() {
    auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("fs-") + test->test_suite_name() + "-" + test->name();
    for (auto& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Tests take permissions away; give them back so that the folder can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sets a file's modification time in milliseconds since the epoch.
inline void setMtimeMs(const std::filesystem::path& file, std::int64_t ms) {
  struct timespec times[2] = {timespecOfMs(ms), timespecOfMs(ms)};
  if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + file.string());
  }
}

// Runs a task to its end on the loop, waiting for work that other threads post back.
template <class T>
T finish(ui::Loop& loop, ui::Task<T> task) {
  auto result = ui::start(std::move(task));
  if (!loop.runUntil([&] { return result.isCompleted(); }, std::chrono::seconds(60))) {
    throw std::logic_error("the task did not end");
  }
  return result.await_resume();
}

// Work meant for other threads, held until the test runs it on its own thread, so that it can
// see what went off the loop and change the world in between.
class HeldJobs {
 public:
  OffLoop offLoop() {
    return [this](std::function<void()> job) {
      jobs_.push_back(std::move(job));
      ++posted_;
    };
  }
  std::size_t posted() const { return posted_; }
  std::size_t waiting() const { return jobs_.size(); }
  // Runs the held jobs and the loop work they post back.
  void runAll(ui::Loop& loop) {
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.erase(jobs_.begin());
      job();
      loop.pump();
    }
  }

 private:
  std::vector<std::function<void()>> jobs_;
  std::size_t posted_ = 0;
};

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs argv with `input` on its standard input (through a file) and its standard output
// captured; standard error goes to the test's log.
inline CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = {},
                                const std::filesystem::path& workDir = {}) {
  char inName[] = "/tmp/fs-cmd-in-XXXXXX";
  int inFd = ::mkstemp(inName);
  if (inFd < 0 || ::write(inFd, input.data(), input.size()) != ssize_t(input.size())) {
    throw std::runtime_error("cannot stage command input");
  }
  ::lseek(inFd, 0, SEEK_SET);
  ::unlink(inName);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(inFd, 0);
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(inFd);
  ::close(pipeFds[1]);
  CommandResult result;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, std::size_t(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace app::testing
