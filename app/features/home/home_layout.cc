/*
 * Turns the raw tunnel state, the slot that owns the tunnel, the busy flag and the selected server
 * into the home page. Layout::build reduces the first three to one displayed state, `shown`, and
 * passes it to the icon, the headline, the account line and the connect button, so that they
 * agree; whether Back may leave the page follows from it too. The remote folder section takes its
 * own look at the raw state instead. Layout holds no state: each build derives everything again
 * from the providers.
 */
#include "app/features/home/home_layout.h"

#include <optional>
#include <string>

#include "app/core/vpn/server_selection.h"
#include "app/features/fileserver/remote_folder_block.h"
#include "app/features/home/home_status.h"
#include "app/features/home/widgets/account_status_line.h"
#include "app/features/home/widgets/connect_button.h"
#include "app/features/home/widgets/notice_cards.h"
#include "app/features/home/widgets/refresh_button.h"
#include "app/features/home/widgets/route_badges.h"
#include "app/features/home/widgets/tunnel_ownership.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/router/router.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

const ui::Provider<std::function<ui::WidgetPtr()>> remoteFolderBlockProvider(
    [](ui::Ref&) -> std::function<ui::WidgetPtr()> {
      // The provider's value is a factory, not a widget, so RemoteFolderSection makes a new block
      // in each build that shows one, and none while the tunnel is down.
      return [] { return ui::make<RemoteFolderAccessBlock>(); };
    });

namespace {

// Only the height is given; the width stays unset, which makes this a vertical spacer for use in
// columns.
ui::WidgetPtr gap(double height) { return ui::SizedBox({}, height); }

// Looks at the raw state: it shows also while another slot's tunnel runs.
class RemoteFolderSection : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext&, ui::WidgetRef& ref) const override {
    // A state not yet known is an empty optional, which also differs from connected, so the
    // section takes no room until the tunnel is reported up.
    if (rawStatus(ref) != VpnState::connected) return ui::SizedBox(0.0, 0.0);
    return ui::Column(
        {.children = {gap(8), ui::Divider(), gap(4), ref.watch(remoteFolderBlockProvider)()},
         .mainAxisSize = ui::MainAxisSize::min,
         .key = ui::Key("home-remote-folder")});
  }
};

class Layout : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // Before the first status arrives the page shows the same as for a tunnel that is down.
    const VpnState status = rawStatus(ref).value_or(VpnState::disconnected);
    const std::string& activeSlot = ref.watch(activeSlotIdProvider);
    // The owner is read, not watched: it is looked up whenever something else rebuilds the page,
    // such as a new tunnel state.
    const auto owner = ref.read(routingRepositoryProvider)->getVpnOwnerSlot();
    // With the tunnel connected, owner "B" and active slot "A" this is true; with no owner
    // recorded it is false, and the tunnel counts as this slot's. A paused or failed tunnel is
    // never put down to another account. Below, this case goes before the busy flag, so a press
    // made over another slot's tunnel leaves the headline as it is for as long as that tunnel is
    // up.
    const bool otherAccount = (status == VpnState::connected || status == VpnState::connecting) &&
                              owner && *owner != activeSlot;
    // A connect or repair the user started is shown from the press on: the tunnel's own state
    // follows only once the daemon has the start, seconds later.
    const VpnState shown = otherAccount                 ? VpnState::disconnected
                           : ref.watch(vpnBusyProvider) ? VpnState::connecting
                                                        : status;
    const auto& selection = ref.watch(defaultServerIdProvider);
    const bool autoSelection = isAutoOrGroupServerId(selection);
    std::optional<Server> server;
    // `server` stays empty for an automatic or group choice, for no choice, and for an id that has
    // left the list. The connect button therefore gets `autoSelection` as well: an empty server is
    // a valid choice only together with it.
    if (selection && !autoSelection) {
      for (const auto& candidate : ref.watch(serversProvider)) {
        if (candidate.id() == *selection) {
          server = candidate;
          break;
        }
      }
    }
    // Derived from `shown`, so it covers a connect still being prepared but not another slot's
    // tunnel, nor a paused one.
    const bool busy = shown == VpnState::connected || shown == VpnState::connecting;

    auto headline = theme.textTheme.headlineSmall;
    // `auto` makes a copy, so the size and colour set below do not reach the shared theme.
    auto noteStyle = theme.textTheme.bodySmall;
    noteStyle.fontSize = 11;
    noteStyle.color = theme.colorScheme.onSurfaceVariant;
    // The headline has to test `otherAccount` itself: `shown` is already disconnected in that
    // case, and its label would hide that a tunnel is running.
    auto column = ui::Column(
        {.children = {UpdateBanner(), StatusIcon(shown), gap(16),
                      ui::Text(otherAccount ? texts.homeStatusConnectedOtherAccount()
                                            : statusLabel(shown, texts),
                               {.style = headline,
                                .textAlign = ui::TextAlign::center,
                                .key = ui::Key("home-status-label")}),
                      AccountStatusLine(shown, otherAccount, owner), gap(20), SystemMessageCard(),
                      gap(24), DualRouteBadge(), AdminActiveServerBadge(),
                      ui::Row(
                          {.children = {ui::Expanded(ConnectButton(shown, server, autoSelection)),
                                        ui::SizedBox(8.0, {}), RefreshButton()},
                           .mainAxisAlignment = ui::MainAxisAlignment::center}),
                      ui::Padding({24, 10, 24, 0}, ui::Text(texts.homeDirectExchangeNote(),
                                                            {.style = noteStyle,
                                                             .textAlign = ui::TextAlign::center})),
                      gap(12), std::make_shared<RemoteFolderSection>()},
         .mainAxisAlignment = ui::MainAxisAlignment::center,
         .mainAxisSize = ui::MainAxisSize::min});
    // The 32 is the scroll view's padding, 16 above and 16 below. In a window 800 high the content
    // gets at least 768, which centres a short column without making it scroll, while a longer one
    // grows and scrolls. The lower bound of 0 matters for heights under 32, where the difference
    // would be negative.
    auto body = ui::LayoutBuilder([column](ui::BuildContext&, ui::Size size) {
      return ui::SingleChildScrollView(
          {.child = ui::ConstrainedBox({.minHeight = std::max(0.0, size.height - 32)},
                                       ui::Center(column)),
           .padding = {0, 16, 0, 16}});
    });

    auto channel = ref.read(vpnPlatformChannelProvider);
    // While `busy` holds, Back does not leave the page; the refused pop sends the window to the
    // background and the tunnel goes on. Otherwise the pop takes its normal course.
    return ui::PopScope({.child = ui::Scaffold(
                             {.appBar = ui::AppBar({.title = ui::Text("Orvandel Connect"),
                                                    .actions = titleActions(context, ref, texts)}),
                              .body = body,
                              .key = ui::Key("page:/")}),
                         .canPop = !busy,
                         .onPopInvoked = [channel](bool didPop) {
                           // After a pop that went through there is nothing left to do. The
                           // callback cannot wait for a task, so the call is started on its own.
                           if (!didPop) ui::spawn(channel->moveToBackground());
                         }});
  }

 private:
  static std::vector<ui::WidgetPtr> titleActions(ui::BuildContext& context, ui::WidgetRef& ref,
                                                 const AppLocalizations& texts) {
    const bool floating = ref.watch(floatingButtonProvider);
    auto toggle = ref.read(floatingButtonProvider.notifier());
    // The settings button's handler keeps this pointer, so it must not run once the context is
    // gone.
    ui::BuildContext* page = &context;
    return {AccountMenuButton(),
            ui::IconButton(
                {.onPressed = [toggle] { ui::spawn(toggle->toggle()); },
                 .icon = ui::Icon(
                     {.name = "bubble_chart",
                      .outlined = !floating,
                      .color = floating ? std::optional(ui::Theme::of(context).colorScheme.primary)
                                        : std::nullopt}),
                 .tooltip = texts.homeFloatingButtonTooltip(),
                 .key = ui::Key("home-floating-switch")}),
            ui::IconButton({.onPressed = [page] { ui::Router::of(*page).push("/settings"); },
                            .icon = ui::Icon({.name = "settings", .outlined = true}),
                            .key = ui::Key("home-settings")})};
  }
};

}  // namespace

// Callers get a plain widget pointer, which lets Layout stay private to this file.
ui::WidgetPtr HomeLayout() { return std::make_shared<Layout>(); }

}  // namespace app
