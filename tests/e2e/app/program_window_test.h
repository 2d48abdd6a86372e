#pragma once

// A test of the program's windows: the program's output in a file of its own, screenshots named
// after the test (kept when it fails), and every instance stopped at the end. Any warning or
// critical of GLib or GTK in the output fails the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core_program.h"

namespace gtk_e2e {

class ProgramWindowTest : public ::testing::Test {
 protected:
  explicit ProgramWindowTest(std::string name) : name_(std::move(name)) {
    startUnlockedKeyring();
    output_ = fs::temp_directory_path() / (name_ + "-" + std::to_string(getpid()) + ".out");
  }
  ~ProgramWindowTest() override {
    stopAll();
    EXPECT_EQ(glibComplaints(readAll(output_)), "") << "GLib or GTK complained";
    fs::remove(output_);
    if (!HasFailure()) {
      for (const auto& file : shots_) fs::remove(file);
    }
  }

  void stopAll() {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, std::chrono::seconds(10))) kill(pid, SIGKILL);
    }
  }

  std::string shot(const std::string& name) {
    std::string file = std::string(GTK_SCREENSHOTS) + "/" + name_ + "-" + name + ".png";
    shots_.push_back(file);
    return file;
  }

  // Waits until the area looks different from `before`; the screenshot it settled on stays.
  bool changes(const Screenshot& before, const Rect& area, const std::string& name,
               double share = 0.002) {
    return waitUntil([&] { return Screenshot(shot(name)).difference(before, area) > share; },
                     std::chrono::seconds(10));
  }

  WindowManager wm_;
  fs::path output_;
  std::vector<std::string> shots_;

 private:
  std::string name_;
};

}  // namespace gtk_e2e
