#pragma once

// A virtual-time loop and a fresh temporary folder for the error log's tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace app::testing {

class DiagnosticsFixture : public ::testing::Test {
 protected:
  DiagnosticsFixture() {
    dir_ = std::filesystem::temp_directory_path() /
           ("diagnostics-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~DiagnosticsFixture() override { std::filesystem::remove_all(dir_); }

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

  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::filesystem::path dir_;
};

}  // namespace app::testing
