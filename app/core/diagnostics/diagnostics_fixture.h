#pragma once

// A virtual-time loop and a fresh folder for the error log's tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/test_support/temp_dir.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace app::testing {

class DiagnosticsFixture : public ::testing::Test {
 protected:
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    loop_.pump();
    if (!result.isCompleted()) throw std::logic_error("the task did not end");
    return result.await_resume();
  }

  std::string read(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir folder_{"diagnostics-test"};
  const std::filesystem::path& dir_ = folder_.path();
  ui::Loop loop_{ui::LoopClock::virtualTime};
};

}  // namespace app::testing
