/*
 * Runs passes that start the planned file servers, with a timer that arms the next pass once the
 * last has ended. ensureStarted() comes first: it waits for the headless engine, clears old
 * running flags, makes the first pass and begins the retries; kick() asks for an extra pass in
 * between. `busy_` lets one pass run at a time, and `alive_` is shared with the coroutines so that
 * they can tell after an await whether the service still exists. Failures are swallowed slot by
 * slot and left to a later pass.
 */
#include "app/features/fileserver/slot_autostart_service.h"

#include "app/core/storage/routing_repository.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using namespace std::chrono_literals;

ui::TimePoint now() { return ui::Loop::current().now(); }

// Builds keys such as "d42" for device 42, the same form applyAccountToFileServer uses for this
// device.
std::vector<std::string> deviceKeys(const BillingAccount& account) {
  std::vector<std::string> keys;
  for (const auto& device : account.devices) keys.push_back("d" + std::to_string(device.deviceId));
  return keys;
}

}  // namespace

SlotAutostartService::SlotAutostartService(Deps deps) : deps_(std::move(deps)) {}

SlotAutostartService::~SlotAutostartService() {
  *alive_ = false;
  dispose();
}

// Stops the retries and later kicks; a pass already under way is not interrupted.
void SlotAutostartService::dispose() {
  disposed_ = true;
  retryTimer_.cancel();
}

// The order matters: the flags are cleared before the first pass, so they cannot wipe out what a
// newly started server has set.
ui::Task<void> SlotAutostartService::ensureStarted() {
  auto alive = alive_;
  co_await awaitHeadlessGone();
  if (!*alive) co_return;
  co_await clearStaleRunning();
  if (!*alive) co_return;
  co_await kickNow();
  if (*alive) scheduleRetry();
}

// Asks every 200 ms for up to about 10 seconds, then goes on even if the engine is still there. A
// question that throws counts as "no engine", and without a callback there is no wait.
ui::Task<void> SlotAutostartService::awaitHeadlessGone() {
  if (!deps_.headlessEngineAlive) co_return;
  auto deadline = now() + 10s;
  while (now() < deadline) {
    bool engine = false;
    try {
      auto ask = deps_.headlessEngineAlive();
      engine = co_await ask;
    } catch (const std::exception&) {
    }
    if (!engine) co_return;
    co_await ui::delay(200ms);
  }
}

// No flag left by an earlier run may claim a running server.
ui::Task<void> SlotAutostartService::clearStaleRunning() {
  if (staleCleared_) co_return;
  // Set before the first write, so a second call cannot clear the flags again once servers are
  // running.
  staleCleared_ = true;
  co_await deps_.prefs.setBool(fskeys::kRunning, false);
  for (const auto& slot : deps_.repo.listAccountSlots()) {
    co_await deps_.prefs.setBool(deps_.repo.scopedKeyFor(fskeys::kRunning, slot.clientId), false);
  }
}

// Collects the slots in order: those set to start remote access, then those with a folder, a
// password, remote access and sync all on, and last the repository's own client id. A slot keeps
// its first place: if A starts remote access, B is fully set up and A is also the client id, the
// list is A, B.
SlotAutostartService::Plan SlotAutostartService::plan() {
  Plan plan;
  std::vector<std::string> ids;
  for (const auto& slot : deps_.repo.listAccountSlots()) ids.push_back(slot.clientId);
  auto add = [&](const std::string& id) {
    if (std::find(plan.toStart.begin(), plan.toStart.end(), id) == plan.toStart.end()) {
      plan.toStart.push_back(id);
    }
  };
  for (const auto& id : ids) {
    if (deps_.repo.getRemoteAccessAutoStartForSlot(id)) {
      plan.autoRemote.insert(id);
      add(id);
    }
  }
  for (const auto& id : ids) {
    const auto& state = deps_.controllerFor(id)->state();
    if (!state.config.rootPath.empty() && !state.config.password.empty() &&
        state.config.remoteEnabled && state.syncEnabled) {
      add(id);
    }
  }
  add(deps_.repo.getOrCreateClientId());
  return plan;
}

void SlotAutostartService::kick() {
  ui::runToEnd([this, alive = alive_]() -> ui::Task<void> {
    if (!*alive || disposed_) co_return;
    co_await kickNow();
  });
}

// Returns at once when a pass is already running; the caller does not wait for that one.
ui::Task<void> SlotAutostartService::kickNow() {
  if (busy_) co_return;
  busy_ = true;
  auto alive = alive_;
  try {
    // The plan asks each slot for its password, which a new controller has not read yet.
    for (const auto& slot : deps_.repo.listAccountSlots()) {
      auto load = deps_.controllerFor(slot.clientId)->ensurePasswordLoaded();
      co_await load;
    }
    auto planned = plan();
    if (!planned.toStart.empty()) {
      // All slots are started before the first is awaited, so they come up side by side.
      std::vector<ui::Future<void>> raises;
      for (const auto& id : planned.toStart) {
        raises.push_back(ui::start(raise(id, planned.autoRemote.contains(id))));
      }
      for (auto& done : raises) co_await done;
      // The first pass always gets through, as no time is stored yet. With passes 60 seconds
      // apart, the next sync falls on about every second one.
      if (*alive && (!lastAccountSync_ || now() - *lastAccountSync_ >= accountSyncGap)) {
        lastAccountSync_ = now();
        co_await syncSlotAccounts();
      }
      if (*alive && deps_.refreshRemoteOverlay) {
        auto refresh = deps_.refreshRemoteOverlay();
        co_await refresh;
      }
    }
  } catch (const std::exception&) {
  }
  // Reached after a caught exception too; a flag left set would turn away every later pass.
  if (*alive) busy_ = false;
}

ui::Task<void> SlotAutostartService::raise(std::string slotId, bool autoRemote) {
  try {
    auto controller = deps_.controllerFor(slotId);
    if (!controller->state().running) co_await controller->start();
    // Remote access is switched on at most once per slot, so a user who turns it off later is not
    // overruled. The slot is noted before the await, which means a failed attempt also counts.
    if (autoRemote && !remoteRaised_.contains(slotId)) {
      const auto& state = controller->state();
      if (state.running && !state.config.remoteEnabled) {
        remoteRaised_.insert(slotId);
        co_await controller->setRemoteEnabled(true);
      }
    }
  } catch (const std::exception&) {
  }
}

ui::Task<void> SlotAutostartService::syncSlotAccounts() {
  std::vector<ui::Future<void>> syncs;
  for (const auto& slot : deps_.repo.listAccountSlots()) {
    syncs.push_back(ui::start(syncSlotAccount(slot.clientId)));
  }
  for (auto& done : syncs) co_await done;
}

ui::Task<void> SlotAutostartService::syncSlotAccount(std::string slotId) {
  try {
    auto fetch = deps_.fetchAccount(slotId);
    auto account = co_await fetch;
    if (account.email.empty()) co_return;
    auto controller = deps_.controllerFor(slotId);
    // Taken before the account is moved into the next call.
    auto keys = deviceKeys(account);
    auto apply = applyAccountToFileServer(std::move(account), controller);
    co_await apply;
    // Not awaited, so slow devices do not hold up the pass. It captures the controller and the
    // keys, not the service.
    ui::runToEnd([controller, keys = std::move(keys)]() -> ui::Task<void> {
      try {
        co_await controller->syncWithDevices(keys);
      } catch (const std::exception&) {
      }
    });
  } catch (const std::exception&) {
  }
}

// While something is still missing the delays grow 2, 3, 5, 8, 13, 20, 30 seconds and then stay at
// 30, since the index stops at 7 and is capped to the last entry. Once settled, the delay is 60
// seconds and the series starts over.
void SlotAutostartService::scheduleRetry() {
  retryTimer_.cancel();
  if (disposed_) return;
  ui::Duration delay;
  if (settled()) {
    delay = settledDelay;
    retryIndex_ = 0;
  } else {
    delay = retryDelays[std::min(retryIndex_, retryDelays.size() - 1)];
    if (retryIndex_ < retryDelays.size()) ++retryIndex_;
  }
  retryTimer_ = ui::Timer::oneShot(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    ui::runToEnd([this, alive = alive_]() -> ui::Task<void> {
      co_await kickNow();
      if (*alive) scheduleRetry();
    });
  });
}

// Works out the plan afresh, so changed settings count. A slot whose remote access was raised once
// is satisfied even if it is off now; otherwise a user's switch-off would keep the short retries
// going.
bool SlotAutostartService::settled() {
  auto planned = plan();
  for (const auto& id : planned.toStart) {
    const auto& state = deps_.controllerFor(id)->state();
    if (!state.running) return false;
    if (planned.autoRemote.contains(id) && !remoteRaised_.contains(id) &&
        !state.config.remoteEnabled) {
      return false;
    }
  }
  return true;
}

ui::Task<void> applyAccountToFileServer(BillingAccount account,
                                        std::shared_ptr<FileServerController> controller) {
  const BillingAccountDevice* current = nullptr;
  for (const auto& device : account.devices) {
    if (device.isCurrent) current = &device;
  }
  // A device list without this device means the account no longer counts it. An empty list says
  // nothing of the kind, and the account is then applied with an empty device key and name.
  if (!current && !account.devices.empty()) {
    co_await controller->noteAccountDisownedThisDevice();
    co_return;
  }
  auto deviceKey = current ? "d" + std::to_string(current->deviceId) : std::string();
  auto deviceName = current ? std::string(trimText(current->name.value_or(""))) : std::string();
  auto secret = account.fsDavSecret.value_or("");
  auto relay = account.preferredFsRelay.value_or("");
  const auto& state = controller->state();
  // An empty secret or relay means the account gave none, so it is not taken as a change. When
  // nothing differs, the repeated syncs leave the controller alone.
  if (account.email == state.accountLogin && deviceKey == state.deviceKey &&
      deviceName == state.deviceName && (secret.empty() || secret == state.config.password) &&
      (relay.empty() || relay == state.remoteRelayHost)) {
    co_return;
  }
  auto apply = controller->setAccount(account.email, secret, deviceKey, deviceName, relay);
  co_await apply;
}

}  // namespace app
