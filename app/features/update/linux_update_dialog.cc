/*
 * Runs one Linux update behind a modal dialog. The coroutine opens the dialog and hands the
 * updater two callbacks; these write into a shared RunState, whose notifiers redraw the dialog's
 * text and bar. Success restarts the program with the dialog still up, while failure closes it
 * through the function the dialog's builder stored, then shows a message.
 */
#include "app/features/update/linux_update_dialog.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/core/network/linux_updater.h"
#include "app/core/util/private_temp.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/router/navigator.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/listenable_builder.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Held by shared_ptr in the dialog's builders and the updater's callbacks, so it lives as long as
// the last of them. The bar starts at 0.0; nullopt means that no share is known.
struct RunState {
  explicit RunState(std::string status) : status(std::move(status)) {}
  ui::ValueNotifier<std::optional<double>> progress{0.0};
  ui::ValueNotifier<std::string> status;
  std::optional<ui::Close<bool>> close;
};

// Two nested listeners: a new status rebuilds the whole column, a new share just the bar. With
// canPop false the dialog refuses to be popped by the user.
ui::WidgetPtr progressDialog(std::shared_ptr<RunState> run, std::string title) {
  auto content = ui::listening(run->status, [run](ui::BuildContext&) {
    return ui::Column(ui::FlexArgs{
        .children = {ui::Text(run->status.value()), ui::SizedBox({}, 16.0),
                     ui::listening(run->progress,
                                   [run](ui::BuildContext&) {
                                     auto value = run->progress.value();
                                     // A share above the whole, such as 1.02, is drawn as 1.0;
                                     // nullopt passes through untouched.
                                     if (value) value = std::min(*value, 1.0);
                                     return ui::LinearProgressIndicator(
                                         {.value = value, .key = ui::Key("update-progress")});
                                   })},
        .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
        .mainAxisSize = ui::MainAxisSize::min});
  });
  return ui::PopScope({.child = ui::AlertDialog({.title = ui::Text(std::move(title)),
                                                 .content = std::move(content),
                                                 .key = ui::Key("update-dialog")}),
                       .canPop = false});
}

}  // namespace

ui::Task<void> startLinuxUpdate(ui::SafeContext c, UpdateInfo info) {
  const auto& texts = c.texts<AppLocalizations>();
  auto run = std::make_shared<RunState>(texts.miscDownloadingUpdateEllipsis());
  // Shown, not awaited: the run goes on behind it.
  auto shown = c.showDialog<bool>(
      [run, title = texts.miscUpdateToVersion(info.versionName)](ui::BuildContext&,
                                                                 const ui::Close<bool>& close) {
        // The builder is the one place that receives the close function, so it is kept for the
        // failure path below.
        run->close = close;
        return progressDialog(run, title);
      },
      {.barrierDismissible = false});
  // These locals stay in the coroutine's frame through the wait, while the updater works on what
  // they point to.
  auto channel = c.read(vpnPlatformChannelProvider);
  auto http = c.read(httpClientProvider);
  LinuxUpdateNotices notices{
      .installing =
          [run, installing = texts.miscInstallingRestart()] {
            run->status.setValue(installing);
            run->progress.setValue(std::nullopt);
          },
      .progress = [run](std::optional<double> share) { run->progress.setValue(share); }};
  auto applied = applyLinuxUpdate(*channel, *http, std::move(info), std::move(notices),
                                  privateTempDir(), linuxPackageFormat());
  auto failure = co_await std::move(applied);
  // An empty result means success.
  if (!failure) {
    restartAfterUpdate();
    co_return;
  }
  // Still empty if the dialog's builder has not run by the time the run fails.
  if (run->close) (*run->close)(false);
  c.showMessage(c.texts<AppLocalizations>().updateFailedStart());
}

}  // namespace app
