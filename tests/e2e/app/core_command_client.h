#pragma once

// The test's end of the commands that drive the real core's screens (core_commands.h): a line
// to the "commands" file, and the core's answer read back from "report".

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk_harness.h"

namespace gtk_e2e {

class CoreCommandClient {
 public:
  explicit CoreCommandClient(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Sends a command and waits until the core has carried it out; the lines it reported.
  std::vector<std::string> command(const std::string& line) {
    std::ofstream(dir_ / "commands", std::ios::app) << line << '\n' << std::flush;
    const std::string done = "done " + std::to_string(++sent_);
    std::vector<std::string> lines;
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      for (std::string& l : newLines()) {
        finished = finished || l == done;
        if (!finished) lines.push_back(std::move(l));
      }
      if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished) << line;
    for (const auto& l : lines) EXPECT_NE(l.rfind("failed", 0), 0u) << line << ": " << l;
    return lines;
  }

  // Whether the text is shown now.
  bool showing(const std::string& text) {
    auto lines = command("texts");
    return std::find(lines.begin(), lines.end(), "text " + text) != lines.end();
  }
  // Whether the text is shown (or, with `wanted` false, gone) within the time limit.
  bool shows(const std::string& text, bool wanted = true,
             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil([&] { return showing(text) == wanted; }, limit);
  }

 private:
  // The whole lines of the report written since the last call.
  std::vector<std::string> newLines() {
    std::ifstream in(dir_ / "report", std::ios::binary);
    in.seekg(std::streamoff(read_));
    std::vector<std::string> lines;
    // A line without its end is still being written.
    for (std::string l; std::getline(in, l) && !in.eof();) {
      read_ += l.size() + 1;
      lines.push_back(std::move(l));
    }
    return lines;
  }

  std::filesystem::path dir_;
  int sent_ = 0;
  std::size_t read_ = 0;
};

}  // namespace gtk_e2e
