#pragma once

// A test of the real program driven by core commands: a user who has seen the first-run
// notice, the program started and stopped at will, and its folder kept when the test fails.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core_command_client.h"
#include "core_program.h"

namespace gtk_e2e {

class CommandedProgramTest : public ::testing::Test {
 protected:
  CommandedProgramTest() {
    char pattern[] = "/tmp/commanded-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support_);
    std::ofstream(support_ / "settings.json") << R"({"skelvan.app.data_notice_seen.v1":true})";
  }
  ~CommandedProgramTest() override {
    stop();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // The window's id, empty when none came.
  std::string start() {
    commands_.emplace(dir_);
    fs::remove(dir_ / "commands");
    fs::remove(dir_ / "report");
    return launchCommanded(dir_);
  }
  void stop() {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, std::chrono::seconds(10))) kill(pid, SIGKILL);
    }
  }

  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }
  bool shows(const std::string& text, bool wanted = true) { return commands_->shows(text, wanted); }

  WindowManager wm_;
  fs::path dir_, support_;
  std::optional<CoreCommandClient> commands_;
};

}  // namespace gtk_e2e
