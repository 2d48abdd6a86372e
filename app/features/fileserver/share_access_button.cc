/*
 * Turns a press into a coroutine that runs on its own while the caller carries on at once. The
 * share button spawns its hand-off free of the page and sends failures to the error log, while the
 * QR dialog is spawned for the page it is shown over.
 */
#include "app/features/fileserver/share_access_button.h"

#include <exception>
#include <memory>

#include "app/core/diagnostics/error_reporter.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/premium/credential_qr.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"

namespace app {

namespace {

// Takes everything by value, so the coroutine's frame owns it across the await even when the
// button that started it is gone.
ui::Task<void> shareText(std::shared_ptr<DesktopHandoff> handoff, std::string text,
                         std::string subject) {
  try {
    auto shared = handoff->shareText(std::move(text), std::move(subject));
    co_await std::move(shared);
  } catch (const std::exception& e) {
    // The task is spawned and nobody awaits it, so a failure has to be recorded here.
    ErrorReporter::shared().record("ASYNC", e.what());
  }
}

}  // namespace

ui::WidgetPtr ShareAccessButton(std::string text, std::string key) {
  return ui::make<ui::Consumer>([=](ui::BuildContext& context, ui::WidgetRef&) {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    // The hand-off runs to its end whatever the screen does meanwhile.
    auto share = [page = ui::SafeContext(context), text, subject = t.fsShareSubject()] {
      // The provider is read on each press, not when the button is built.
      ui::spawn(shareText(page.read(desktopHandoffProvider), text, subject));
    };
    return ui::IconButton({.onPressed = share,
                           .icon = ui::Icon({.name = "share"}),
                           .tooltip = t.fsShareAccess(),
                           .key = ui::Key(key)});
  });
}

void openLinkQr(const ui::SafeContext& page, std::string payload, std::string caption,
                std::string title) {
  ui::spawnFor(page, [payload, caption, title](ui::SafeContext c) -> ui::Task<void> {
    // Awaited here, in a frame of its own: the dialog's task keeps the context by reference.
    auto shown = showQrDialog(c, payload, caption, title);
    co_await std::move(shown);
  });
}

}  // namespace app
