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

#include "core_command_client.h"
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

// The text as one word of a shell command.
inline std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The session's keyring, started unlocked: the program keeps its secrets there (the file
// server's password as soon as the quick settings give the slot its folder), and a keyring that
// anything else on the bus starts first would ask for a password in a window of its own.
inline void startUnlockedKeyring() {
  int status = -1;
  run("echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null", &status);
  EXPECT_EQ(status, 0);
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

inline int visibleWindows() {
  std::string out = run("xdotool search --onlyvisible --name '^Orvandel Connect$' 2>/dev/null");
  int count = 0;
  for (char c : out) count += c == '\n';
  return count;
}

// Starts the program in English, driven by the commands in `dir` and writing its output to
// "out" there, and waits for its window; the window's id, empty when none came.
inline std::string launchCommanded(const fs::path& dir, std::vector<std::string> env = {}) {
  env.insert(env.end(),
             {"LANGUAGE=en", "LANG=en_US.UTF-8", "SKELVAN_TEST_COMMANDS=" + dir.string()});
  pid_t pid = launch(env, (dir / "out").string());
  EXPECT_GT(pid, 0);
  std::string id;
  EXPECT_TRUE(waitUntil([&] { return !(id = findWindow()).empty(); }, std::chrono::seconds(30)))
      << readAll(dir / "out");
  return id;
}

}  // namespace gtk_e2e
