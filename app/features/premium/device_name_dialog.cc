/*
 * Asks for a device name in a dialog with one text field and returns the trimmed text when it is
 * saved. The field's controller is shared between the function and the dialog's closures, and both
 * ways of saving go through one submit function.
 */
#include "app/features/premium/device_name_dialog.h"

#include <memory>

#include "app/core/util/text.h"
#include "app/l10n/app_localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {

// An emptied field comes back as an empty string and not as none, so callers must check for both.
ui::Task<std::optional<std::string>> askDeviceName(ui::SafeContext c, std::string current,
                                                   std::string label) {
  const auto& texts = c.texts<AppLocalizations>();
  // The text field gets only a raw pointer to the controller; the copies held by the dialog's
  // closures keep it alive.
  auto field = std::make_shared<ui::TextEditingController>(current);
  auto asked = c.showDialog<std::string>(
      [field, title = texts.fsDeviceRenameTitle(), label = std::move(label),
       cancel = texts.miscCancel(),
       save = texts.serversSave()](ui::BuildContext&, const ui::Close<std::string>& close) {
        // Pressing Enter and tapping the save button share this path: "  Phone " closes the dialog
        // with "Phone".
        auto submit = [close, field] { close(std::string(trimText(field->text()))); };
        return ui::AlertDialog(
            {.title = ui::Text(title),
             .content = ui::TextField({.controller = field.get(),
                                       .label = label,
                                       .inputAction = ui::InputAction::done,
                                       .maxLength = 128,
                                       .autofocus = true,
                                       .onSubmitted = [submit](const std::string&) { submit(); },
                                       .key = ui::Key("device-name")}),
             .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                         .child = ui::Text(cancel)}),
                         ui::TextButton({.onPressed = submit,
                                         .child = ui::Text(save),
                                         .key = ui::Key("device-name-save")})}});
      });
  co_return co_await std::move(asked);
}

}  // namespace app
