#pragma once

// Test scaffolding: a settings file in a fresh temporary folder, reopened at will, on a loop
// that waits for the store's writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app::testing {

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture() {
    dir_ = std::filesystem::temp_directory_path() /
           ("storage-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    openStore();
  }
  ~StoreFixture() override {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A store over the same file, as after a restart.
  void openStore() {
    store_.reset();
    store_ = std::make_unique<platform::SettingsStore>(
        dir_ / "settings.json", [this](const std::string& m) { storeErrors_.push_back(m); });
  }

  // Runs a task to its end, the store's writes included.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!loop_.runUntil([&] { return result.isCompleted(); })) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }

  platform::SettingsStore& store() { return *store_; }
  const std::filesystem::path& dir() const { return dir_; }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::filesystem::path dir_;
  std::unique_ptr<platform::SettingsStore> store_;
  std::vector<std::string> storeErrors_;
};

}  // namespace app::testing
