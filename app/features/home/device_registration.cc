/*
 * Registers this device with the service and later replaces an automatic device name by the system
 * user's. Registration sends the slot's id, the fingerprint and the name, stores the returned
 * device id, adds the returned profile to the servers and sets the stored mark last. Renaming is
 * separate: it starts from the active account's device list and touches only the entry marked as
 * current. Both choose the name through pickDeviceName and swallow service errors, leaving the
 * retry to a later call.
 */
#include "app/features/home/device_registration.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/models/wireguard_conf_parser.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/util/device_name.h"
#include "app/core/util/text.h"
#include "app/core/vpn/server_selection.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

// The view points into the caller's string, so the argument must outlive the result; a temporary
// would leave it dangling.
std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text;
}

// A profile that cannot be read is noted and left out: the registration itself stands, and
// asking again would only give the service another device.
ui::Task<void> importRegistrationProfile(ui::ProviderContainer& c,
                                         const std::optional<std::string>& config) {
  // A missing or blank profile is no error: the caller goes on and marks the registration as done,
  // with no server added.
  if (!config || trimText(*config).empty()) co_return;
  std::optional<Server> server;
  try {
    server = parseWireGuardConf(*config, std::string(kRegistrationServerName));
  } catch (const ServerConfigFormatError& e) {
    ErrorReporter::note(std::string("Профиль регистрации не прочитан: ") + e.what(),
                        "maybeRegisterDevice");
    co_return;
  }
  co_await c.read(serversProvider.notifier())->add(*server);
  co_await c.read(managedServerIdsProvider.notifier())->add(server->id());
  // Only an empty choice is filled, so a default server picked earlier stays.
  if (!c.read(defaultServerIdProvider)) {
    co_await c.read(defaultServerIdProvider.notifier())->set(std::string(kAutoForeignSelection));
  }
}

}  // namespace

ui::Task<void> maybeRegisterDevice(HomeRunScope scope, bool& tried) {
  if (tried) co_return;
  tried = true;
  ui::ProviderContainer& c = *scope.container;
  auto repo = c.read(routingRepositoryProvider);
  if (repo->getAmsterdamProvisioned()) co_return;
  const std::string clientId = repo->getOrCreateClientId();
  auto channel = c.read(vpnPlatformChannelProvider);
  const std::optional<std::string> fingerprint = co_await channel->deviceFingerprint();
  const std::optional<std::string> userName = co_await channel->getSystemUserName();
  try {
    const std::string name = pickDeviceName(clientId, viewOf(userName));
    // The legacy slot alone gives false. The legacy slot beside a second one gives true, and so
    // does any other slot, whatever their number.
    const bool secondary = !repo->isLegacySlot(clientId) || repo->listAccountSlots().size() > 1;
    auto api = c.read(billingApiServiceProvider);
    const BillingDevice device =
        co_await api->registerDevice(clientId, fingerprint, name, secondary, "linux");
    co_await repo->setDeviceId(device.deviceId);
    co_await importRegistrationProfile(c, device.config);
    // Set last, so that an exception in any step above leaves the mark unset and a later call
    // registers again.
    co_await repo->setAmsterdamProvisioned();
  } catch (const std::exception&) {
    // The next home screen tries again.
  }
}

ui::Task<void> maybeFixLocalDeviceName(HomeRunScope scope) {
  ui::ProviderContainer& c = *scope.container;
  try {
    const std::optional<BillingAccount> account = co_await c.read(activeAccountProvider.future());
    if (!account) co_return;
    auto current = std::find_if(account->devices.begin(), account->devices.end(),
                                [](const BillingAccountDevice& d) { return d.isCurrent; });
    if (current == account->devices.end()) co_return;
    const std::string name(trimText(current->name.value_or("")));
    // A name that is neither empty nor automatic was given by the user and is kept.
    if (!name.empty() && !isAutoDeviceName(name)) co_return;

    const std::string clientId = c.read(activeSlotIdProvider);
    const std::optional<std::string> userName =
        co_await c.read(vpnPlatformChannelProvider)->getSystemUserName();
    const std::string wanted = pickDeviceName(clientId, viewOf(userName));
    // Stops when there is nothing better to offer, or when the trimmed name is already the wanted
    // one: " Anna " against "Anna" sends no request.
    if (isAutoDeviceName(wanted) || wanted == name) co_return;
    co_await c.read(billingApiServiceProvider)->renameDevice(clientId, current->deviceId, wanted);
    // The cached account still holds the old name, so it is dropped and the next reader fetches it
    // anew.
    invalidateActiveAccount(c);
  } catch (const std::exception&) {
    // The next home screen tries again.
  }
}

}  // namespace app
