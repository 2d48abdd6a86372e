#pragma once

// The program's settings file, written through the app's own repository before the program
// starts; secrets stay in memory and are lost.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/storage/routing_repository.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace gtk_e2e {

class StoredSettings {
 public:
  explicit StoredSettings(const std::filesystem::path& supportDir)
      : store(supportDir / "settings.json"), repo(store, secrets) {}

  template <class T>
  T finish(ui::Task<T> task) {
    auto done = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return done.isCompleted(); }));
    return done.await_resume();
  }
  std::string key(const char* base, const std::string& slot) {
    return repo.scopedKeyFor(base, slot);
  }

  ui::Loop loop;
  platform::SettingsStore store;
  platform::FakeSecretStore secrets;
  app::RoutingRepository repo;
};

}  // namespace gtk_e2e
