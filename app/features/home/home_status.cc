/*
 * Maps a tunnel state to its label, its colour and the cloud icon drawn in that colour. Both
 * switches leave disconnected to the return after them, so any value without a case of its own
 * gets the disconnected look too.
 */
#include "app/features/home/home_status.h"

#include "app/l10n/app_localizations.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/graphics.h"

namespace app {

std::string statusLabel(VpnState state, const AppLocalizations& texts) {
  switch (state) {
    case VpnState::connecting:
      return texts.fsLinkConnecting();
    case VpnState::connected:
      return texts.homeStatusConnected();
    case VpnState::paused:
      return texts.homeStatusPaused();
    case VpnState::error:
      return texts.homeStatusError();
    case VpnState::disconnected:
      // The switch has no default, so a compiler that warns about unhandled enumerators can point
      // to a new state.
      break;
  }
  return texts.homeStatusDisconnected();
}

ui::Color statusColor(VpnState state, const ui::ColorScheme& scheme) {
  switch (state) {
    case VpnState::connecting:
    case VpnState::paused:
      return kStatusAmber;
    case VpnState::connected:
      return kStatusGreen;
    case VpnState::error:
      return scheme.error;
    case VpnState::disconnected:
      break;
  }
  return scheme.outline;
}

ui::WidgetPtr StatusIcon(VpnState state) {
  // The colour scheme comes from the theme around the icon, which needs a build context, hence the
  // Consumer.
  return std::make_shared<ui::Consumer>([state](ui::BuildContext& context, ui::WidgetRef&) {
    return ui::Icon({.name = "cloud",
                     .outlined = state != VpnState::connected,
                     .size = 96.0,
                     .color = statusColor(state, ui::Theme::of(context).colorScheme),
                     .key = ui::Key("home-status-icon")});
  });
}

}  // namespace app
