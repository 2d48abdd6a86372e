/*
 * Asks the user about the tunnel of another account slot and, on consent, stops it and connects
 * the active slot. The question belongs to the given context, while the switch runs detached from
 * it through runToEnd, so a page that goes away cannot leave the tunnel stopped halfway.
 */
#include "app/features/home/vpn_handoff.h"

#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

std::string ownerName(RoutingRepository& repo, const std::string& ownerSlot) {
  for (const AccountSlot& slot : repo.listAccountSlots()) {
    if (slot.clientId == ownerSlot) return slot.display();
  }
  // A slot no longer in the list is shown by its raw id.
  return ownerSlot;
}

// The other slot's disconnect and this one's connect: once begun, both happen, whatever the
// button that asked does meanwhile.
ui::Task<void> handoffVpn(ui::ProviderContainer& container) {
  auto controller = container.read(vpnControllerProvider);
  co_await controller->disconnect();
  // Reached once the disconnect has finished; an exception from it skips the connect.
  ConnectOptions fresh{.freshConfig = true};
  co_await controller->connect(std::move(fresh));
}

}  // namespace

ui::Task<bool> confirmAndHandoffVpn(ui::BuildContext& context, ui::ProviderContainer& container,
                                    std::string ownerSlot) {
  const auto* texts = ui::Localizations::of<AppLocalizations>(context);
  // Resolved before the first suspension, as is everything else that needs the context.
  const std::string name = ownerName(*container.read(routingRepositoryProvider), ownerSlot);
  auto switching = ui::confirm(context, {.title = texts->homeVpnHandoffTitle(),
                                         .message = texts->homeVpnHandoffMessage(name),
                                         .confirmLabel = texts->homeVpnHandoffConfirm(),
                                         .cancelLabel = texts->miscCancel()});
  if (!co_await std::move(switching)) co_return false;
  // Awaiting the detached run passes its errors on to the caller.
  auto handedOff = ui::runToEnd(handoffVpn(container));
  co_await handedOff;
  co_return true;
}

}  // namespace app
