/*
 * Resets the active slot's sync index after a yes in a dialog, and starts sync passes with the
 * devices of the active slot's account. Both find the slot's controller through the providers and
 * leave the work to it.
 */
#include "app/features/fileserver/sync_actions.h"

#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/state/future_provider.h"
#include "ui/state/provider_container.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {

ui::Task<void> confirmResetSync(ui::SafeContext c) {
  // The texts are fetched before the wait, because the screen may be gone when the dialog closes.
  const auto& texts = c.texts<AppLocalizations>();
  auto title = texts.fsResetSync();
  auto body = texts.fsResetSyncConfirm();
  auto cancel = texts.miscCancel();
  auto done = texts.fsResetSyncDone();
  auto answer =
      c.showDialog<bool>([title, body, cancel](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::AlertDialog({.title = ui::Text(title),
                                .content = ui::Text(body),
                                .actions = {ui::TextButton({.onPressed = [close] { close(false); },
                                                            .child = ui::Text(cancel)}),
                                            ui::FilledButton({.onPressed = [close] { close(true); },
                                                              .child = ui::Text(title),
                                                              .key = ui::Key("reset-sync-yes")})}});
      });
  auto chosen = co_await std::move(answer);
  // A dialog closed without either button gives no value, which counts as a no.
  if (!chosen.value_or(false) || !c.mounted()) co_return;
  // Read after the answer, so the reset goes to the slot that is active at the yes, not at the
  // question.
  auto controller = c.read(fileServerControllerProvider(c.read(activeSlotIdProvider)));
  auto reset = controller->resetSyncIndex();
  co_await reset;
  if (c.mounted()) c.showMessage(done);
}

void kickAccountSync(ui::ProviderContainer& container, bool force) {
  auto slotId = container.read(activeSlotIdProvider);
  auto known = container.read(accountProvider(slotId));
  // Two checks: the account has to be loaded, and the loaded value must not be null.
  if (!known.hasValue() || !*known.valueOrNull()) return;
  std::vector<std::string> keys;
  for (const auto& device : (*known.valueOrNull())->devices) {
    // Device 7 becomes "d7".
    keys.push_back("d" + std::to_string(device.deviceId));
  }
  // Looked up now and held by the callback, so a slot switch before the frame ends does not
  // redirect the pass.
  auto controller = container.read(fileServerControllerProvider(slotId));
  ui::Loop::current().addPostFrameCallback([controller, keys = std::move(keys), force] {
    ui::runToEnd([controller, keys, force]() -> ui::Task<void> {
      // A failed pass ends quietly here, as nobody awaits the task.
      try {
        co_await controller->syncWithDevices(keys, force);
      } catch (const std::exception&) {
      }
    });
  });
  // The callback needs a frame to follow; on an idle screen none might come by itself.
  ui::Loop::current().requestFrame();
}

}  // namespace app
