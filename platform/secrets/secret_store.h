#pragma once

// The desktop's store of secrets (passwords, tokens), one entry per name.

#include <optional>
#include <stdexcept>
#include <string>

#include "ui/loop/task.h"

namespace platform {

// The secret store could not do what was asked: none is running, it is locked, or it failed.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Each throws SecretStoreError when the store cannot answer.
  virtual ui::Task<std::optional<std::string>> get(std::string name) = 0;
  virtual ui::Task<void> set(std::string name, std::string value) = 0;
  // Removing a name that has no entry is not an error.
  virtual ui::Task<void> remove(std::string name) = 0;
};

}  // namespace platform
