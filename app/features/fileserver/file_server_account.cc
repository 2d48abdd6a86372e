/*
 * Derives a device key, a device name and a verdict from the billing account, and passes the
 * outcome to the file server controller. syncFileServerFromAccount is the entry point: it reads
 * the active slot's account, has accountVerdictOf judge it, and then applies the identity, reports
 * the device as disowned or notes that the account is unavailable. applyAccountToFileServer
 * compares before it acts, so repeated calls with an unchanged account do nothing. Controller
 * coroutines go through runDetached.
 */
#include "app/features/fileserver/file_server_account.h"

#include "app/core/util/device_name.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"
#include "ui/state/provider_container.h"

namespace app {

std::optional<BillingAccountDevice> currentAccountDevice(
    const std::optional<BillingAccount>& account) {
  if (!account) return std::nullopt;
  for (const auto& device : account->devices) {
    if (device.isCurrent) return device;
  }
  return std::nullopt;
}

std::string accountDeviceKey(const std::optional<BillingAccount>& account) {
  auto device = currentAccountDevice(account);
  return device ? "d" + std::to_string(device->deviceId) : std::string();
}

std::string accountDeviceName(const std::optional<BillingAccount>& account) {
  auto device = currentAccountDevice(account);
  // The name itself is optional, so both levels are checked before it is read.
  if (!device || !device->name) return "";
  std::string name(trimText(*device->name));
  return isAutoDeviceName(name) ? std::string() : name;
}

AccountVerdict accountVerdictOf(const std::optional<BillingAccount>& account, bool failed) {
  // The failure test comes first because a failed load also arrives without an account, and would
  // otherwise count as disowned.
  if (failed) return AccountVerdict::unreachable;
  if (!account || account->email.empty()) return AccountVerdict::disowned;
  // A device list without this device means disowned. An empty list proves nothing, so it passes
  // as ok with an empty key.
  if (accountDeviceKey(account).empty() && !account->devices.empty()) {
    return AccountVerdict::disowned;
  }
  return AccountVerdict::ok;
}

namespace {

// No caller learns how the work ended: exceptions derived from std::exception are dropped here.
void runDetached(std::function<ui::Task<void>()> work) {
  ui::runToEnd([work = std::move(work)]() -> ui::Task<void> {
    try {
      co_await work();
    } catch (const std::exception&) {
    }
  });
}

}  // namespace

void applyAccountToFileServer(const BillingAccount& account,
                              std::shared_ptr<FileServerController> controller,
                              const FileServerState& state) {
  const std::string key = accountDeviceKey(account);
  // The same rule as in accountVerdictOf, repeated for callers that come here directly.
  if (key.empty() && !account.devices.empty()) {
    ui::Loop::current().scheduleMicrotask([controller] {
      runDetached([controller] { return controller->noteAccountDisownedThisDevice(); });
    });
    return;
  }
  std::string name = accountDeviceName(account);
  std::string secret = account.fsDavSecret.value_or("");
  std::string relay = account.preferredFsRelay.value_or("");
  // An empty secret or relay means that the account names none, so it does not count as a
  // difference. A changed email, key or name does, even when the new key or name is empty.
  if (account.email == state.accountLogin && key == state.deviceKey && name == state.deviceName &&
      (secret.empty() || secret == state.config.password) &&
      (relay.empty() || relay == controller->preferredRelayHost())) {
    return;
  }
  // The microtask runs after this call has returned, so it captures copies and a shared pointer to
  // the controller, not the reference parameters.
  ui::Loop::current().scheduleMicrotask(
      [controller, email = account.email, secret, key, name, relay] {
        runDetached([=] { return controller->setAccount(email, secret, key, name, relay); });
      });
}

void syncFileServerFromAccount(ui::ProviderContainer& container) {
  const std::string slotId = container.read(activeSlotIdProvider);
  auto loaded = container.read(accountProvider(slotId));
  if (loaded.isLoading()) return;
  auto controller = container.read(fileServerControllerProvider(slotId));
  // After an error this stays empty; hasError below tells that case apart from an account that is
  // absent.
  std::optional<BillingAccount> account =
      loaded.hasValue() ? *loaded.valueOrNull() : std::optional<BillingAccount>();
  switch (accountVerdictOf(account, loaded.hasError())) {
    case AccountVerdict::ok:
      // The ok verdict is given only when an account is present, so the dereference is valid.
      applyAccountToFileServer(*account, controller, controller->state());
      break;
    case AccountVerdict::disowned:
      runDetached([controller] { return controller->noteAccountDisownedThisDevice(); });
      break;
    case AccountVerdict::unreachable:
      controller->noteAccountUnavailable();
      break;
  }
}

}  // namespace app
