#include "app/features/home/user_connect.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/vpn/vpn_errors.h"
#include "app/features/home/vpn_handoff.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"

namespace app {

namespace {

// What the user reads about a failed attempt; none for a declined or abandoned hand-off.
std::optional<std::string> failureText(std::exception_ptr failure, const AppLocalizations& texts) {
  try {
    std::rethrow_exception(failure);
  } catch (const ui::TaskDropped&) {
    return std::nullopt;
  } catch (const VpnPermissionDenied&) {
    return texts.homeVpnPermissionDenied();
  } catch (const VpnNoServersInScope&) {
    return texts.homeVpnNoServersInScope();
  } catch (const std::exception& e) {
    return texts.homeError(e.what());
  }
}

}  // namespace

void tell(const ui::SafeContext& place, std::string text) {
  try {
    place.showMessage(std::move(text));
  } catch (const std::logic_error&) {
    // No message bar host above this place: nothing to tell it with.
  }
}

void hideTold(const ui::SafeContext& place) {
  try {
    place.hideMessage();
  } catch (const std::logic_error&) {
    // No message bar host above this place.
  }
}

ui::Task<bool> repairAsUser(ui::ProviderContainer& container) {
  // A repair stops and starts the tunnel: it is a connect of the user's while it runs.
  auto busy = container.read(vpnBusyProvider.notifier());
  busy->setState(true);
  bool repaired = false;
  try {
    auto repair = container.read(vpnRotationProvider)->repairConnection();
    repaired = co_await std::move(repair);
  } catch (const std::exception&) {
  }
  busy->setState(false);
  co_return repaired;
}

ui::Task<void> connectAsUser(ui::ProviderContainer& container, ConnectOrigin origin) {
  auto busy = container.read(vpnBusyProvider.notifier());
  busy->setState(true);
  std::exception_ptr failure;
  std::optional<std::string> owner;
  try {
    auto controller = container.read(vpnControllerProvider);
    auto connected = controller->connect({.freshConfig = true});
    co_await std::move(connected);
  } catch (const VpnOwnedByOtherAccount& owned) {
    owner = owned.ownerSlot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (owner && origin.button.mounted()) {
    try {
      auto handedOff = confirmAndHandoffVpn(origin.button.context(), container, *owner);
      co_await std::move(handedOff);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  busy->setState(false);
  if (failure && origin.button.mounted()) {
    if (auto text = failureText(failure, origin.button.texts<AppLocalizations>())) {
      tell(origin.button, std::move(*text));
    }
  }
}

}  // namespace app
