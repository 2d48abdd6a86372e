/*
 * Builds the shared service objects and turns service replies into asynchronous values that follow
 * the active slot. Account and device lookups treat status 404 as an answer, not a failure: an
 * unknown account becomes none, and an unknown device is registered on the spot. The providers
 * differ in what they do with other errors: the account passes them on, while the device status
 * and the system message fall back to an empty result. The recheck service reruns the update check
 * by invalidating its provider.
 */
#include "app/features/providers/providers.h"

#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_api_service_exception.h"
#include "app/core/network/service_hosts.h"
#include "app/core/network/update_recheck_service.h"
#include "app/core/util/device_name.h"
#include "platform/http/http_client.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

const ui::Provider<std::shared_ptr<platform::http::HttpClient>> httpClientProvider([](ui::Ref&) {
  return std::make_shared<platform::http::HttpClient>();
});

const ui::Provider<std::shared_ptr<BillingApiService>> billingApiServiceProvider([](ui::Ref&) {
  return std::make_shared<BillingApiService>();
});

const ui::Provider<std::shared_ptr<AppBackHandlerSlot>> appBackHandlerProvider([](ui::Ref&) {
  return std::make_shared<AppBackHandlerSlot>();
});

// The store supplies only the starting value. Nothing here writes a later change back to it.
const ui::StateProvider<bool> showHiddenFilesProvider([](ui::Ref& ref) {
  return ref.watch(sharedPreferencesProvider)->getBool("fb_show_hidden").value_or(false);
});

const ui::Family<ui::FutureProvider<std::optional<BillingAccount>>, std::string> accountProvider =
    ui::FutureProvider<std::optional<BillingAccount>>::family<std::string>(
        [](ui::Ref& ref, const std::string& slotId) -> ui::Task<std::optional<BillingAccount>> {
          // Without a slot id there is nothing to ask, so no request is made.
          if (slotId.empty()) co_return std::nullopt;
          auto api = ref.watch(billingApiServiceProvider);
          try {
            co_return co_await api->getAccount(slotId);
          } catch (const BillingApiException& e) {
            // Only "not found" means that there is no account. Other statuses are rethrown, so
            // that an outage is not shown as a missing account.
            if (e.status != 404) throw;
          }
          co_return std::nullopt;
        });

const ui::FutureProvider<std::optional<BillingAccount>> activeAccountProvider =
    ui::FutureProvider<std::optional<BillingAccount>>::autoDispose(
        [](ui::Ref& ref) -> ui::Task<std::optional<BillingAccount>> {
          std::string slotId = ref.watch(activeSlotIdProvider);
          auto account = accountProvider(slotId);
          // The watch ties this provider to the slot's account entry, so invalidating that entry
          // leads to a new result here; reading the future below only fetches the value.
          ref.watch(account);
          co_return co_await ref.read(account.future());
        });

namespace {

// Takes references that must stay valid across the awaits. The caller awaits this task while its
// own frame holds the shared pointers. An exception from the registration leaves no device id
// stored.
ui::Task<BillingDevice> registerThisDevice(ui::Ref& ref, RoutingRepository& repository,
                                           BillingApiService& api, std::string clientId) {
  auto channel = ref.read(vpnPlatformChannelProvider);
  std::optional<std::string> fingerprint = co_await channel->deviceFingerprint();
  std::optional<std::string> userName = co_await channel->getSystemUserName();
  std::optional<std::string_view> name;
  // The view points into userName, which therefore has to live until the name has been picked.
  if (userName) name = *userName;
  std::string deviceName = pickDeviceName(clientId, name);
  // Only a legacy slot that stands alone counts as primary. A legacy slot beside a second one is
  // secondary, and so is a non-legacy slot even when it is the only one.
  bool secondary =
      !(repository.isLegacySlot(clientId) && repository.listAccountSlots().size() <= 1);
  BillingDevice device = co_await api.registerDevice(clientId, fingerprint, deviceName, secondary);
  co_await repository.setDeviceId(device.deviceId);
  co_return device;
}

}  // namespace

const ui::FutureProvider<std::optional<BillingDevice>> deviceStatusProvider =
    ui::FutureProvider<std::optional<BillingDevice>>::autoDispose(
        [](ui::Ref& ref) -> ui::Task<std::optional<BillingDevice>> {
          auto repository = ref.watch(routingRepositoryProvider);
          auto api = ref.watch(billingApiServiceProvider);
          std::string clientId = repository->getOrCreateClientId();
          // C++ does not allow co_await inside a catch handler, so the handler only notes the 404
          // and the registration runs after it.
          bool unknown = false;
          try {
            co_return co_await api->getDeviceStatus(clientId);
          } catch (const BillingApiException& e) {
            unknown = e.status == 404;
          } catch (...) {
          }
          // Network errors and other statuses end here without registering, since they do not show
          // that the device is unknown.
          if (!unknown) co_return std::nullopt;
          co_return co_await registerThisDevice(ref, *repository, *api, clientId);
        });

const ui::FutureProvider<SystemMessage> systemMessageProvider =
    ui::FutureProvider<SystemMessage>::autoDispose([](ui::Ref& ref) -> ui::Task<SystemMessage> {
      auto api = ref.watch(billingApiServiceProvider);
      try {
        co_return co_await api->fetchSystemMessage();
      } catch (...) {
      }
      // A failed fetch gives a default message instead of an error, so observers need no failure
      // case.
      co_return SystemMessage{};
    });

const ui::Provider<std::string> updateSiteProvider([](ui::Ref&) {
  return std::string(service_hosts::kSiteBase);
});

const ui::FutureProvider<UpdateCheck> updateCheckProvider =
    ui::FutureProvider<UpdateCheck>::autoDispose([](ui::Ref& ref) -> ui::Task<UpdateCheck> {
      auto channel = ref.watch(vpnPlatformChannelProvider);
      // Read and not watched, so switching the channel does not start a new check by itself.
      bool beta = ref.read(routingRepositoryProvider)->isBetaChannel();
      auto http = ref.read(httpClientProvider);
      AppVersion running = co_await channel->appVersion();
      // The service is built on a dereferenced client, which the local shared pointer keeps alive
      // during the fetch.
      UpdateService service(*http, ref.read(updateSiteProvider));
      std::optional<UpdateInfo> latest = co_await service.fetchLatest(beta);
      // A result is passed on only when it is newer than the running version. With no manifest, or
      // an equal or older version, the check reports nothing available and carries no info.
      if (latest && isNewerVersion(latest->versionName, running.name)) {
        co_return UpdateCheck{true, latest};
      }
      co_return UpdateCheck{};
    });

const ui::Provider<std::shared_ptr<UpdateRecheckService>> updateRecheckProvider([](ui::Ref& ref) {
  // The service stops when this entry goes, so a check only starts while the ref is mounted.
  ui::Ref* self = &ref;
  auto service = std::make_shared<UpdateRecheckService>([self]() -> ui::Task<void> {
    // Must come before the read, which would otherwise return the future of the check already
    // made.
    self->invalidate(updateCheckProvider);
    auto next = self->read(updateCheckProvider.future());
    co_await next;
  });
  // The callback holds its own shared pointer, so the service still exists when it is told to
  // stop.
  ref.onDispose([service] { service->stop(); });
  return service;
});

}  // namespace app
