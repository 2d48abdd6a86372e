#include "app/features/home/vpn_handoff.h"

#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

std::string ownerName(RoutingRepository& repo, const std::string& ownerSlot) {
  for (const auto& slot : repo.listAccountSlots()) {
    if (slot.clientId == ownerSlot) return slot.display();
  }
  return ownerSlot;
}

}  // namespace

ui::Task<bool> confirmAndHandoffVpn(ui::SafeContext c, std::string ownerSlot) {
  const auto& texts = c.texts<AppLocalizations>();
  const std::string name = ownerName(*c.read(routingRepositoryProvider), ownerSlot);
  auto answer = c.showDialog<bool>(
      [title = texts.homeVpnHandoffTitle(), message = texts.homeVpnHandoffMessage(name),
       cancel = texts.miscCancel(),
       confirm = texts.homeVpnHandoffConfirm()](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::AlertDialog({.title = ui::Text(title),
                                .content = ui::Text(message),
                                .actions = {ui::TextButton({.onPressed = [close] { close(false); },
                                                            .child = ui::Text(cancel),
                                                            .key = ui::Key("handoff-cancel")}),
                                            ui::FilledButton({.onPressed = [close] { close(true); },
                                                              .child = ui::Text(confirm),
                                                              .key = ui::Key("handoff-switch")})},
                                .key = ui::Key("handoff-dialog")});
      });
  if (co_await std::move(answer) != std::optional<bool>(true)) co_return false;
  auto controller = c.read(vpnControllerProvider);
  co_await controller->disconnect();
  co_await controller->connect({.freshConfig = true});
  co_return true;
}

}  // namespace app
