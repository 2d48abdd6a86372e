/*
 * Turns the VPN status and the current selection into one main button with its extras. A connected
 * or paused tunnel gives a disconnect button; in other states a connect button appears, disabled
 * while an attempt runs or something needed is missing, with a cancel button or a hint below. Taps
 * start spawned tasks, and the view changes when the watched providers or the values passed in
 * change.
 */
#include "app/features/home/widgets/connect_button.h"

#include "app/features/home/user_connect.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class Button : public ui::ConsumerWidget {
 public:
  Button(VpnState status, std::optional<Server> server, bool autoSelection)
      : status_(status), server_(std::move(server)), autoSelection_(autoSelection) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    if (status_ == VpnState::connected || status_ == VpnState::paused) {
      return stopButton(context, ref, texts);
    }
    // Two sources, because the flag covers the whole attempt the user asked for, dialog included,
    // while the status also shows a connect begun elsewhere.
    const bool busy = ref.watch(vpnBusyProvider) || status_ == VpnState::connecting;
    const bool noServers = ref.watch(serversProvider).empty();
    // Automatic selection needs no named server, so an absent one blocks connecting only when that
    // mode is off.
    const bool unchosen = !server_ && !autoSelection_;
    const bool disabled = busy || noServers || unchosen;

    ui::Widgets column;
    // Stays empty when disabled, which greys the button out.
    std::function<void()> connect;
    if (!disabled) {
      auto& container = ref.container();
      // The task is spawned free of this widget and must outlive it to bring the busy flag down.
      // Hence it takes the container by reference and wraps the context in a SafeContext, which
      // can be asked whether the button is still mounted.
      connect = [&container, origin = ConnectOrigin{ui::SafeContext(context)}] {
        ui::spawn(connectAsUser(container, origin));
      };
    }
    column.push_back(ui::FilledButton(
        {.onPressed = connect,
         .child = ui::Text(busy ? texts.fsLinkConnecting() : texts.homeConnect()),
         .icon = busy ? ui::CircularProgressIndicator({.size = 18.0, .strokeWidth = 2.0})
                      : ui::Icon({.name = "power_settings_new"}),
         .autofocus = true,
         .key = ui::Key("home-connect")}));
    if (busy) {
      // Read, not watched: the callback needs the objects, and the watch above already rebuilds on
      // changes of the flag.
      auto busyFlag = ref.read(vpnBusyProvider.notifier());
      auto controller = ref.read(vpnControllerProvider);
      column.push_back(ui::TextButton({.onPressed =
                                           [busyFlag, controller] {
                                             // Lowered at once instead of waiting for the attempt
                                             // to end. The button still shows progress as long as
                                             // the status is connecting.
                                             busyFlag->setState(false);
                                             ui::spawn(controller->disconnect());
                                           },
                                       .child = ui::Text(texts.homeCancelConnecting()),
                                       .icon = ui::Icon({.name = "close"}),
                                       .key = ui::Key("home-cancel-connect")}));
    }
    // An empty list comes first: with no servers, no selection and automatic mode off, both
    // conditions hold, and asking to select a server would be useless.
    if (noServers) {
      column.push_back(hint(context, texts.homeAddServerHint()));
    } else if (unchosen) {
      column.push_back(hint(context, texts.homeSelectServerAbove()));
    }
    return ui::Column({.children = std::move(column), .mainAxisSize = ui::MainAxisSize::min});
  }

 private:
  // Serves both running states; paused differs by its icon and an added hint.
  ui::WidgetPtr stopButton(ui::BuildContext& context, ui::WidgetRef& ref,
                           const AppLocalizations& texts) const {
    auto controller = ref.read(vpnControllerProvider);
    auto button = ui::TonalButton(
        {.onPressed = [controller] { ui::spawn(controller->disconnect()); },
         .child = ui::Text(texts.homeDisconnect()),
         .icon = ui::Icon(
             {.name = status_ == VpnState::paused ? "pause_circle" : "power_settings_new"}),
         .autofocus = true,
         .key = ui::Key("home-disconnect")});
    if (status_ != VpnState::paused) return button;
    return ui::Column(
        {.children = {button, ui::SizedBox({}, 8.0), hint(context, texts.homePaused())},
         .mainAxisSize = ui::MainAxisSize::min});
  }

  static ui::WidgetPtr hint(ui::BuildContext& context, std::string text) {
    return ui::Text(std::move(text), {.style = ui::Theme::of(context).textTheme.bodySmall,
                                      .textAlign = ui::TextAlign::center});
  }

  VpnState status_;
  std::optional<Server> server_;
  bool autoSelection_;
};

}  // namespace

ui::WidgetPtr ConnectButton(VpnState status, std::optional<Server> server, bool autoSelection) {
  return std::make_shared<Button>(status, std::move(server), autoSelection);
}

}  // namespace app
