#pragma once

// An in-memory secret store for tests; it can be switched to fail like a desktop without one.

#include <map>
#include <string>

#include "platform/secrets/secret_store.h"

namespace platform {

class FakeSecretStore : public SecretStore {
 public:
  std::map<std::string, std::string> entries;
  bool available = true;

  ui::Task<std::optional<std::string>> get(std::string name) override {
    check();
    auto it = entries.find(name);
    co_return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  ui::Task<void> set(std::string name, std::string value) override {
    check();
    entries[std::move(name)] = std::move(value);
    co_return;
  }
  ui::Task<void> remove(std::string name) override {
    check();
    entries.erase(name);
    co_return;
  }

 private:
  void check() const {
    if (!available) throw SecretStoreError("no secret store in this test");
  }
};

}  // namespace platform
