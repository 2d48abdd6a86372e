/*
 * Runs the home screen's background jobs for accounts, file servers, domestic apps and notices.
 * Both sync paths, one fetching the other slots' accounts and one using the active slot's known
 * account, end in applyAndStartSync, which waits for the account to be applied but not for the
 * sync pass. The scope carries the provider container and tells whether the screen is still
 * mounted; the slot loop asks again after each fetch, because the screen can go away meanwhile.
 */
#include "app/features/home/account_upkeep.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/network/billing_api_service.h"
#include "app/features/home/slot_file_servers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/ru_apps_bypass_notifier.h"
#include "app/features/providers/vpn_providers.h"
#include "app/startup_services.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

// Device 11 becomes "d11". The status is not looked at, so blocked devices are listed too.
std::vector<std::string> deviceKeys(const BillingAccount& account) {
  std::vector<std::string> keys;
  for (const auto& device : account.devices) keys.push_back("d" + std::to_string(device.deviceId));
  return keys;
}

ui::Task<void> applyAndStartSync(std::shared_ptr<SlotFileServers> files, std::string slotId,
                                 BillingAccount account) {
  // Must come before the next statement, which moves the account away.
  std::vector<std::string> keys = deviceKeys(account);
  co_await files->applyAccount(slotId, std::move(account));
  // Reached only when the apply succeeded; an exception there goes to the caller instead. The
  // closure owns copies of what it uses, since this coroutine can end before the pass does.
  ui::runToEnd([files, slotId, keys = std::move(keys)]() -> ui::Task<void> {
    co_await files->syncWithDevices(slotId, keys);
  });
}

}  // namespace

ui::Task<void> syncNonActiveSlotAccounts(HomeRunScope scope) {
  if (!scope.mounted()) co_return;
  ui::ProviderContainer& c = *scope.container;
  auto repo = c.read(routingRepositoryProvider);
  auto api = c.read(billingApiServiceProvider);
  const std::string active = repo->getOrCreateClientId();
  for (const AccountSlot& slot : repo->listAccountSlots()) {
    if (!scope.mounted()) co_return;
    if (slot.clientId == active) continue;
    try {
      BillingAccount account = co_await api->getAccount(slot.clientId);
      // If the screen went away during the fetch, the check at the top of the loop ends the run.
      if (!scope.mounted() || account.email.empty()) continue;
      co_await applyAndStartSync(c.read(slotFileServersProvider), slot.clientId,
                                 std::move(account));
    } catch (const std::exception&) {
      // One slot's trouble does not hold up the others.
    }
  }
}

void maybeSyncFolders(HomeRunScope scope) {
  if (!scope.mounted()) return;
  ui::ProviderContainer& c = *scope.container;
  const std::string slotId = c.read(activeSlotIdProvider);
  const ui::AsyncValue<std::optional<BillingAccount>> known = c.read(accountProvider(slotId));
  // Two layers can be empty: the provider may have no value yet, and the value may be an optional
  // without an account.
  if (!known.hasValue() || !*known.valueOrNull()) return;
  ui::spawn(applyAndStartSync(c.read(slotFileServersProvider), slotId, **known.valueOrNull()));
}

void kickSlotAutostart(HomeRunScope scope) {
  if (scope.mounted()) scope.container->read(slotAutostartProvider)->kick();
}

ui::Task<void> seedRuBypassApps(HomeRunScope scope) {
  ui::ProviderContainer& c = *scope.container;
  const std::vector<std::string> before = c.read(ruAppsBypassProvider);
  const int length = co_await c.read(ruAppsBypassProvider.notifier())->recompute();
  if (length < 0) co_return;
  const std::vector<std::string> after = c.read(ruAppsBypassProvider);
  const std::set<std::string> was(before.begin(), before.end());
  const std::set<std::string> now(after.begin(), after.end());
  // Compared as sets, so order and duplicates do not count: {a, b} and {b, a} cause no restart.
  if (was == now) co_return;
  co_await c.read(vpnControllerProvider)->reapplyIfActive();
}

ui::Task<void> maybeNotifySystemMessage(HomeRunScope scope) {
  ui::ProviderContainer& c = *scope.container;
  try {
    const SystemMessage message = co_await c.read(billingApiServiceProvider)->fetchSystemMessage();
    if (!message.show() || !message.id) co_return;
    auto repo = c.read(routingRepositoryProvider);
    // Only an equal id is held back; a lower id than the stored one still counts as new.
    if (*message.id == repo->getNotifiedSystemMessageId()) co_return;
    // Stored first: a notice is never shown twice, even when the app ends right after.
    co_await repo->setNotifiedSystemMessageId(*message.id);
    co_await c.read(vpnPlatformChannelProvider)->notifySystemMessage(message.text);
  } catch (const std::exception&) {
    // The next home screen tries again.
  }
}

}  // namespace app
