/*
 * Asks for confirmation in a dialog with a cancel and a delete button, and turns the answer into a
 * plain bool that the caller can await.
 */
#include "app/features/servers/server_delete_dialog.h"

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {

ui::Task<bool> confirmServerDelete(const ui::SafeContext& context, std::string name) {
  auto answer = context.showDialog<bool>(
      [name = std::move(name)](ui::BuildContext& dialog, const ui::Close<bool>& close) {
        const auto& t = *ui::Localizations::of<AppLocalizations>(dialog);
        // Both buttons copy `close`, since the reference is a parameter of this builder and a
        // button is pressed later.
        return ui::AlertDialog({.title = ui::Text(t.fbDeleteConfirm(name)),
                                .actions = {ui::TextButton({.onPressed = [close] { close(false); },
                                                            .child = ui::Text(t.miscCancel())}),
                                            ui::TonalButton({.onPressed = [close] { close(true); },
                                                             .child = ui::Text(t.fbDelete()),
                                                             .autofocus = true})}});
      });
  std::optional<bool> sure = co_await std::move(answer);
  // A dialog closed without either button gives no value, which counts as a refusal.
  co_return sure.value_or(false);
}

}  // namespace app
