#pragma once

// The active account slot's stored WebDAV connections: kept in the settings store without
// passwords, the passwords in the secret store, and a copy on the service for the account.
//
// The copy on the service is reconciled once per slot when the list is first read. A change
// made here marks the slot as pending until an upload of it succeeds; a pending list is
// uploaded and wins, so that a change whose upload failed is not undone by an older copy.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/features/webdav/webdav_connection.h"
#include "ui/loop/future.h"
#include "ui/state/notifier.h"

namespace platform {
class SettingsStore;
class SecretStore;
}  // namespace platform

namespace app {

class BillingApiService;

class WebDavClientController : public ui::Notifier<std::vector<WebDavConnection>>,
                               public std::enable_shared_from_this<WebDavClientController> {
 public:
  // Settings and secret-store names, each scoped to the slot.
  static constexpr const char* kListKey = "webdav_connections_v1";
  static constexpr const char* kPasswordsKey = "webdav_passwords_v1";
  static constexpr const char* kSyncedOnceKey = "webdav_synced_once_v1";
  static constexpr const char* kPendingKey = "webdav_pending_upload_v1";

  std::vector<WebDavConnection> build(ui::Ref& ref) override;

  // Each completes when the local stores are written; the upload goes on without being
  // awaited.
  ui::Task<void> add(WebDavConnection connection);
  ui::Task<void> update(WebDavConnection connection);
  ui::Task<void> remove(std::string id);

  // The loading of the passwords and the reconciliation started by the last build.
  ui::Future<void> settled() const { return settled_; }

 private:
  struct Slot {
    std::string clientId;
    std::string listKey;
    std::string passwordsKey;
    std::string syncedOnceKey;
    std::string pendingKey;
    std::uint64_t generation = 0;
  };

  using Self = std::shared_ptr<WebDavClientController>;
  // Each keeps the controller while it runs; a rebuild for another slot makes it moot.
  static ui::Task<void> loadPasswords(Self self, Slot slot);
  static ui::Task<void> reconcile(Self self, Slot slot);
  ui::Task<void> change(std::vector<WebDavConnection> next);
  ui::Task<void> persist(const Slot& slot, const std::vector<WebDavConnection>& list);
  // True when the service took the list; a change made after `changeCount` keeps the mark.
  ui::Task<bool> upload(Slot slot, std::vector<WebDavConnection> list, std::uint64_t changeCount);
  bool current(const Slot& slot) const { return alive_ && slot.generation == slot_.generation; }

  std::shared_ptr<platform::SettingsStore> store_;
  std::shared_ptr<platform::SecretStore> secrets_;
  std::shared_ptr<BillingApiService> api_;
  Slot slot_;
  bool alive_ = false;
  std::uint64_t changes_ = 0;
  ui::Future<void> passwords_;
  ui::Future<void> settled_;
};

}  // namespace app
