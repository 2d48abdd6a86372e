/*
 * Moves the program from one account slot to another and retires a slot for good. Both paths
 * change the repository first and then go through `publishActiveSlot`, which takes the id from the
 * repository, so the published id is the one the store holds. File servers are handled per slot
 * through their controllers: a switch starts the new slot's server last, a removal stops the old
 * one first.
 */
#include "app/features/premium/slot_switching.h"

#include "app/core/network/billing_api_service.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"

namespace app {

void publishActiveSlot(ui::ProviderContainer& container) {
  auto repo = container.read(routingRepositoryProvider);
  container.read(activeSlotIdProvider.notifier())->setState(repo->getOrCreateClientId());
  invalidateActiveAccount(container);
  container.invalidate(deviceStatusProvider);
}

ui::Task<void> switchAccountSlot(ui::ProviderContainer& container, std::string slotId) {
  auto repo = container.read(routingRepositoryProvider);
  // Choosing the slot that is already active skips the switch but still publishes and checks its
  // server.
  if (slotId != repo->getOrCreateClientId()) co_await repo->switchActiveSlot(slotId);
  publishActiveSlot(container);
  // Asks the repository again instead of using `slotId`: after an ignored id, the slot that stayed
  // active gets its server.
  co_await ensureSlotServerUp(container, repo->getOrCreateClientId());
}

ui::Task<void> ensureSlotServerUp(ui::ProviderContainer& container, std::string slotId) {
  try {
    auto controller = container.read(fileServerControllerProvider(slotId));
    if (!controller->state().running) co_await controller->start();
    auto repo = container.read(routingRepositoryProvider);
    if (!repo->getRemoteAccessAutoStartForSlot(slotId)) co_return;
    const auto& state = controller->state();
    if (state.running && !state.config.remoteEnabled) co_await controller->setRemoteEnabled(true);
  } catch (const std::exception&) {
    // The slot's screens show what its server lacks; switching goes on without it.
  }
}

ui::Task<void> removeAccountSlotEverywhere(ui::ProviderContainer& container, std::string slotId) {
  auto repo = container.read(routingRepositoryProvider);
  auto controller = container.read(fileServerControllerProvider(slotId));
  // Awaited outside the `try`: if stopping throws, nothing has been removed yet.
  co_await controller->stop();
  if (auto deviceId = repo->getDeviceId()) {
    auto api = container.read(billingApiServiceProvider);
    try {
      co_await api->deleteDevice(slotId, *deviceId);
    } catch (const std::exception&) {
      // The device stays listed in the account; the user can delete it there.
    }
  }
  // Comes after the device id was read and used, since the slot's settings go here.
  co_await repo->removeAccountSlot(slotId);
  container.invalidate(fileServerControllerProvider(slotId));
  publishActiveSlot(container);
}

}  // namespace app
