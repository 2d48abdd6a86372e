/*
 * Brings up remote access, without an interface, for the account slots whose autostart setting is
 * on, and tells the host how it went: "idle", "failed" or "started" with a count. The core is
 * handed to keep() after a start, since the servers depend on it.
 */
#include <algorithm>

#include "app/features/providers/app_wide_providers.h"
#include "app/headless_core.h"
#include "app/startup_services.h"
#include "ui/loop/future.h"

namespace app {

namespace {

// The cores whose servers came up: they live as long as the process.
void keep(std::unique_ptr<HeadlessCore> core) {
  // Allocated and not freed, so no destructor stops the servers at process exit.
  static auto* kept = new std::vector<std::unique_ptr<HeadlessCore>>;
  kept->push_back(std::move(core));
}

// Takes its arguments by value: the coroutine may still be suspended when the caller's loop has
// moved to the next slot.
ui::Task<bool> bringUp(std::shared_ptr<SlotFiles> files, std::string slot) {
  try {
    co_return co_await files->bringUpRemoteAccess(std::move(slot));
  } catch (...) {
    co_return false;  // one slot's failure leaves the others alone
  }
}

}  // namespace

ui::Task<void> remoteAutoStartMain(HeadlessHost host) {
  // Kept when slots come up: their servers live on with it.
  auto core = std::make_unique<HeadlessCore>(host, "skelvan/remote_autostart");
  std::string failure;
  std::int64_t up = 0;
  try {
    auto& container = core->open();
    auto repo = container.read(routingRepositoryProvider);
    std::vector<ui::Future<bool>> slots;
    auto files = container.read(slotFilesProvider);
    for (const auto& slot : repo->listAccountSlots()) {
      if (repo->getRemoteAccessAutoStartForSlot(slot.clientId)) {
        slots.push_back(ui::start(bringUp(files, slot.clientId)));
      }
    }
    if (slots.empty()) {
      core->dispose();
      auto told = core->tell("idle");
      co_await std::move(told);
      co_return;
    }
    // The slots were started before this first wait. Answers of true, false and true leave up at
    // 2.
    for (auto& slot : slots) up += (co_await slot) ? 1 : 0;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    auto told = core->tell("failed", failure);
    co_await std::move(told);
  } else if (up == 0) {
    core->dispose();
    auto told = core->tell("failed", "ни один слот не поднялся");
    co_await std::move(told);
  } else {
    auto told = core->tell("started", up);
    co_await std::move(told);
    keep(std::move(core));
  }
}

}  // namespace app
