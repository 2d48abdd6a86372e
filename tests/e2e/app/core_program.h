#pragma once

// Starting the program with the real core, finding its instances and its window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk_harness.h"

extern char** environ;

namespace gtk_e2e {

namespace fs = std::filesystem;

// The running instances of the test program.
inline std::vector<pid_t> instances() {
  const fs::path program = fs::canonical(CORE_E2E_PROGRAM);
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program) {
      // A process that ended but was not reaped yet still names its program.
      std::ifstream status(entry.path() / "status");
      std::string line;
      bool zombie = false;
      while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
      }
      if (!zombie) found.push_back(std::stoi(name));
    }
  }
  return found;
}

// Starts the program with `extra` added to its environment.
inline pid_t launch(const std::vector<std::string>& extra, const std::string& output) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(CORE_E2E_PROGRAM), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> status;
  waitUntil(
      [&] {
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        return true;
      },
      limit);
  return status;
}

inline std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Commands to a core that takes them (core_commands.h), through the files in its folder.
class CoreCommands {
 public:
  explicit CoreCommands(fs::path dir) : dir_(std::move(dir)) {}

  // Sends a command and waits until the core has carried it out; the lines it reported.
  std::vector<std::string> operator()(const std::string& line) {
    std::ofstream(dir_ / "commands", std::ios::app) << line << '\n' << std::flush;
    std::string done = "done " + std::to_string(++sent_);
    std::vector<std::string> lines;
    bool finished = waitUntil(
        [&] {
          lines.clear();
          std::ifstream in(dir_ / "report");
          std::vector<std::string> all;
          for (std::string l; std::getline(in, l);) all.push_back(l);
          for (std::size_t i = reported_; i < all.size(); ++i) {
            if (all[i] == done) {
              reported_ = i + 1;
              return true;
            }
            lines.push_back(all[i]);
          }
          return false;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(finished) << line;
    for (const auto& l : lines) EXPECT_NE(l.rfind("failed", 0), 0u) << line << ": " << l;
    return lines;
  }

  // Whether the text is shown now.
  bool showing(const std::string& text) {
    auto lines = (*this)("texts");
    return std::find(lines.begin(), lines.end(), "text " + text) != lines.end();
  }
  // Waits until the text is shown, or with `wanted` false until it is gone.
  bool shows(const std::string& text, bool wanted = true) {
    return waitUntil([&] { return showing(text) == wanted; }, std::chrono::seconds(10));
  }

 private:
  fs::path dir_;
  int sent_ = 0;
  std::size_t reported_ = 0;
};

inline int visibleWindows() {
  std::string out = run("xdotool search --onlyvisible --name '^Orvandel Connect$' 2>/dev/null");
  int count = 0;
  for (char c : out) count += c == '\n';
  return count;
}

}  // namespace gtk_e2e
