#pragma once

// The app-wide objects of the data side: the settings store that start-up supplies, the service
// API client, the back-handler slot, and the asynchronous values that come from the service.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/network/billing_api_service_records.h"
#include "app/core/network/update_service.h"
#include "app/features/providers/app_wide_providers.h"
#include "ui/state/future_provider.h"
#include "ui/state/provider.h"
#include "ui/state/state_provider.h"

namespace platform::http {
class HttpClient;
}

namespace app {

class BillingApiService;
class UpdateRecheckService;

extern const ui::Provider<std::shared_ptr<platform::http::HttpClient>> httpClientProvider;
extern const ui::Provider<std::shared_ptr<BillingApiService>> billingApiServiceProvider;

// Where the open screen puts its back action; the shell asks it first.
struct AppBackHandlerSlot {
  std::function<bool()> handler;
};
extern const ui::Provider<std::shared_ptr<AppBackHandlerSlot>> appBackHandlerProvider;

extern const ui::StateProvider<bool> showHiddenFilesProvider;

// The slot's account, or none when the service does not know it (or there is no slot id).
extern const ui::Family<ui::FutureProvider<std::optional<BillingAccount>>, std::string>
    accountProvider;
extern const ui::FutureProvider<std::optional<BillingAccount>> activeAccountProvider;
// This device for the active slot, registered when the service does not know it; none on any
// other failure.
extern const ui::FutureProvider<std::optional<BillingDevice>> deviceStatusProvider;
extern const ui::FutureProvider<SystemMessage> systemMessageProvider;

struct UpdateCheck {
  bool available = false;
  std::optional<UpdateInfo> info;
  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};
// The makers' site, where the update manifests are published.
extern const ui::Provider<std::string> updateSiteProvider;
extern const ui::FutureProvider<UpdateCheck> updateCheckProvider;
extern const ui::Provider<std::shared_ptr<UpdateRecheckService>> updateRecheckProvider;

// Fetches the active account afresh on its next observation (after sign-in confirmation, a
// device rename, new file-server credentials, or an explicit refresh).
template <class R>
void invalidateActiveAccount(R& ref) {
  ref.invalidate(accountProvider(ref.read(activeSlotIdProvider)));
  ref.invalidate(activeAccountProvider);
}

}  // namespace app
