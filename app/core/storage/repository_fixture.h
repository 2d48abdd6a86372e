#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/storage/routing_repository.h"
#include "app/core/storage/storage_test_support.h"
#include "platform/secrets/testing/fake_secret_store.h"

namespace app::testing {

class RepositoryFixture : public StoreFixture {
 protected:
  RepositoryFixture() { openRepository(); }

  // The store and a new repository over the same file, as after a restart.
  void reopen() {
    repo_.reset();
    openStore();
    openRepository();
  }
  void openRepository() {
    repo_ = std::make_unique<RoutingRepository>(
        store(), secrets_, [this] { return nowMs_; },
        [this](const std::string& m) { errors_.push_back(m); });
  }

  RoutingRepository& repo() { return *repo_; }

  // Adds a slot and makes the legacy slot active again; returns the new slot's id.
  std::string addInactiveSlot() {
    auto active = repo().getOrCreateClientId();
    auto id = finish(repo().addAccountSlot());
    finish(repo().switchActiveSlot(active));
    return id;
  }

  std::vector<std::string> slotIds() {
    std::vector<std::string> ids;
    for (const auto& slot : repo().listAccountSlots()) ids.push_back(slot.clientId);
    return ids;
  }

  platform::FakeSecretStore secrets_;
  std::int64_t nowMs_ = 1'700'000'000'000;
  std::vector<std::string> errors_;
  std::unique_ptr<RoutingRepository> repo_;
};

}  // namespace app::testing
