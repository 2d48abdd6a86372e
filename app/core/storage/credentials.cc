// The slots' credentials: entries of the secret store named by their scoped keys. They are
// never written to the settings file; when the secret store fails they live in memory for this
// session, and the failure is reported.

#include "app/core/storage/routing_repository.h"

namespace app {

void RoutingRepository::secretStoreFailed(const std::string& name, const std::exception& error) {
  if (onError_) {
    onError_(std::string(error.what()) + "; " + name + " is kept for this session only");
  }
}

ui::Task<std::optional<std::string>> RoutingRepository::readCredential(std::string name) {
  if (auto kept = sessionCredentials_.find(name); kept != sessionCredentials_.end()) {
    co_return kept->second;
  }
  if (auto leftOver = store_.getString(name)) {
    // Written by an older version in the clear: move it. If the secret store cannot take it,
    // it stays where it is rather than be lost.
    try {
      co_await secrets_.set(name, *leftOver);
    } catch (const platform::SecretStoreError& e) {
      secretStoreFailed(name, e);
      co_return leftOver;
    }
    co_await store_.remove(name);
    co_return leftOver;
  }
  try {
    co_return co_await secrets_.get(name);
  } catch (const platform::SecretStoreError& e) {
    secretStoreFailed(name, e);
    co_return std::nullopt;
  }
}

ui::Task<void> RoutingRepository::writeCredential(std::string name,
                                                  std::optional<std::string> value) {
  try {
    if (value) {
      co_await secrets_.set(name, *value);
    } else {
      co_await secrets_.remove(name);
    }
    sessionCredentials_.erase(name);
  } catch (const platform::SecretStoreError& e) {
    secretStoreFailed(name, e);
    if (value) {
      sessionCredentials_.insert_or_assign(name, *value);
    } else {
      sessionCredentials_.erase(name);
    }
  }
  if (store_.containsKey(name)) co_await store_.remove(name);
}

ui::Task<std::optional<std::string>> RoutingRepository::getSlotCredential(std::string baseKey,
                                                                          std::string slotId) {
  co_return co_await readCredential(scopedKeyFor(baseKey, slotId));
}

ui::Task<void> RoutingRepository::setSlotCredential(std::string baseKey, std::string slotId,
                                                    std::string value) {
  co_await writeCredential(scopedKeyFor(baseKey, slotId), std::move(value));
}

ui::Task<std::optional<std::string>> RoutingRepository::getDeviceCredential(std::string key) {
  co_return co_await readCredential(std::move(key));
}

ui::Task<void> RoutingRepository::setDeviceCredential(std::string key,
                                                      std::optional<std::string> value) {
  co_await writeCredential(std::move(key), std::move(value));
}

ui::Task<void> RoutingRepository::forgetCredential(std::string name) {
  sessionCredentials_.erase(name);
  try {
    co_await secrets_.remove(name);
  } catch (const platform::SecretStoreError& e) {
    if (onError_) onError_(std::string(e.what()) + "; " + name + " may remain in it");
  }
}

}  // namespace app
