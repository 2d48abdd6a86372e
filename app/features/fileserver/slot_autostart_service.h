#pragma once

// Brings up the file servers of every account slot that should serve, not only the active
// one, and keeps retrying until they all run; switches remote access on, once per run, for
// the slots set to start it by themselves; and, at most every two minutes, fetches each
// slot's account, applies it to the slot's file server and syncs with the account's devices.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service_records.h"
#include "app/startup_services.h"
#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace platform {
class SettingsStore;
}

namespace app {

class FileServerController;
class RoutingRepository;

class SlotAutostartService : public SlotAutostart {
 public:
  struct Deps {
    RoutingRepository& repo;
    platform::SettingsStore& prefs;
    std::function<std::shared_ptr<FileServerController>(const std::string& slotId)> controllerFor;
    std::function<ui::Task<BillingAccount>(std::string slotId)> fetchAccount;
    std::function<ui::Task<bool>()> headlessEngineAlive;
    std::function<ui::Task<void>()> refreshRemoteOverlay;
  };
  struct Plan {
    std::set<std::string> autoRemote;
    std::vector<std::string> toStart;
  };

  static constexpr std::array<std::chrono::seconds, 7> retryDelays{
      std::chrono::seconds(2), std::chrono::seconds(3),  std::chrono::seconds(5),
      std::chrono::seconds(8), std::chrono::seconds(13), std::chrono::seconds(20),
      std::chrono::seconds(30)};
  static constexpr auto settledDelay = std::chrono::seconds(60);
  static constexpr auto accountSyncGap = std::chrono::seconds(120);

  explicit SlotAutostartService(Deps deps);
  ~SlotAutostartService() override;

  ui::Task<void> ensureStarted() override;
  void kick() override;
  ui::Task<void> kickNow();
  Plan plan();
  void dispose();

 private:
  ui::Task<void> awaitHeadlessGone();
  ui::Task<void> clearStaleRunning();
  ui::Task<void> raise(std::string slotId, bool autoRemote);
  ui::Task<void> syncSlotAccounts();
  ui::Task<void> syncSlotAccount(std::string slotId);
  void scheduleRetry();
  bool settled();

  Deps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool disposed_ = false;
  bool busy_ = false;
  bool staleCleared_ = false;
  ui::Timer retryTimer_;
  std::size_t retryIndex_ = 0;
  std::optional<ui::TimePoint> lastAccountSync_;
  std::set<std::string> remoteRaised_;
};

// Gives the slot's file server the identity of this device in the account.
ui::Task<void> applyAccountToFileServer(BillingAccount account,
                                        std::shared_ptr<FileServerController> controller);

}  // namespace app
