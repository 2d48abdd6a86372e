// The file servers as the app's start-up and home screen reach them: the slot autostart, and
// the account data and sync passes the home screen hands to each slot.

#include "app/core/network/billing_api_service.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/fileserver/slot_autostart_service.h"
#include "app/features/home/slot_file_servers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/startup_services.h"
#include "ui/state/ref.h"

namespace app {

namespace {

// The slots' controllers, read through the provider's own ref for as long as its build lives.
class SlotControllers {
 public:
  explicit SlotControllers(ui::Ref& ref) : ref_(&ref) {
    // The callback holds the flag and not this object, so it still works when the object has been
    // copied or destroyed. Copies share the one flag, so a single disposal switches all of them
    // off.
    ref.onDispose([live = live_] { *live = false; });
  }
  std::shared_ptr<FileServerController> operator()(const std::string& slotId) const {
    // ref_ may point to nothing once the build is disposed, so the flag has to be checked before
    // it is touched.
    if (!*live_) throw std::runtime_error("the app's objects are gone");
    return ref_->read(fileServerControllerProvider(slotId));
  }

 private:
  ui::Ref* ref_;
  std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
};

// Forwards each call to the slot's controller, looked up anew every time instead of being kept.
// After the provider's build is disposed the lookup throws.
class ControllerSlotFileServers : public SlotFileServers {
 public:
  explicit ControllerSlotFileServers(ui::Ref& ref) : controller(ref) {}

  ui::Task<void> applyAccount(std::string slotId, BillingAccount account) override {
    auto apply = applyAccountToFileServer(std::move(account), controller(slotId));
    co_await apply;
  }
  ui::Task<void> syncWithDevices(std::string slotId, std::vector<std::string> keys) override {
    auto pass = controller(slotId)->syncWithDevices(std::move(keys));
    co_await pass;
  }
  ui::Task<void> setFsRelays(std::string slotId, std::vector<FsRelay> relays) override {
    auto store = controller(slotId)->setFsRelays(std::move(relays));
    co_await store;
  }

 private:
  SlotControllers controller;
};

}  // namespace

std::shared_ptr<SlotAutostart> makeSlotAutostart(ui::Ref& ref) {
  auto store = ref.watch(sharedPreferencesProvider);
  auto repo = ref.watch(routingRepositoryProvider);
  auto api = ref.watch(billingApiServiceProvider);
  auto channel = ref.watch(vpnPlatformChannelProvider);
  auto service = std::make_shared<SlotAutostartService>(SlotAutostartService::Deps{
      .repo = *repo,
      .prefs = *store,
      .controllerFor = SlotControllers(ref),
      .fetchAccount = [api](std::string slotId) { return api->getAccount(std::move(slotId)); },
      .headlessEngineAlive = [channel]() -> ui::Task<bool> {
        // The channel answers with a plain value; the coroutine only wraps it in the task that the
        // service awaits.
        co_return channel->headlessEngineAlive();
      },
      .refreshRemoteOverlay = [channel] { return channel->refreshRemoteFloatingOverlay(); }});
  // The service was given the store and repository objects, not their shared pointers, so this
  // callback holds both to keep them alive until dispose() has run.
  ref.onDispose([service, store, repo] { service->dispose(); });
  return service;
}

std::shared_ptr<SlotFileServers> makeSlotFileServers(ui::Ref& ref) {
  // The returned object may outlive the build of ref; the flag inside SlotControllers covers that
  // case.
  return std::make_shared<ControllerSlotFileServers>(ref);
}

}  // namespace app
