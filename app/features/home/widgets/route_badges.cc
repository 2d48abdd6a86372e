/*
 * Builds two small centred rows for the home screen that tell where a connected tunnel sends
 * traffic. Both widgets first ask rawStatus and ownedByOtherSlot and give an empty box unless the
 * tunnel is up and no other slot is recorded as its owner. They then turn server ids from the
 * watched providers into names by looking them up in the server list, and draw the result through
 * badgeRow. The owner record and the active outbound are read rather than watched, so a change in
 * either shows at the next rebuild that something else causes.
 */
#include "app/features/home/widgets/route_badges.h"

#include <optional>
#include <string>
#include <vector>

#include "app/core/vpn/server_selection.h"
#include "app/features/home/widgets/tunnel_ownership.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// The result points into the given list, so use it before that list can change. An id without an
// entry gives null, which callers must handle.
const Server* findServer(const std::vector<Server>& servers, const std::string& id) {
  for (const auto& server : servers) {
    if (server.id() == id) return &server;
  }
  return nullptr;
}

std::string protocolLabel(const Server& server) {
  return server.map(
      [](const WireGuardServer&) { return "WireGuard"; },
      [](const VlessServer&) { return "VLESS"; },
      [](const ShadowsocksServer&) { return "Shadowsocks"; },
      [](const TrojanServer&) { return "Trojan"; }, [](const VmessServer&) { return "VMess"; },
      [](const Hysteria2Server&) { return "Hysteria2"; }, [](const TuicServer&) { return "TUIC"; });
}

// The style is a copy, so the weight and colour set here leave the shared theme alone. Flexible
// keeps a long server name within the row's width.
ui::WidgetPtr badgeRow(ui::BuildContext& context, const char* icon, std::string text,
                       ui::Key key = {}) {
  const auto& theme = ui::Theme::of(context);
  auto style = theme.textTheme.bodySmall;
  style.fontWeight = ui::FontWeight::semiBold;
  style.color = theme.colorScheme.primary;
  return ui::Row(
      {.children = {ui::Icon({.name = icon, .size = 16.0, .color = theme.colorScheme.primary}),
                    ui::SizedBox(6.0, {}),
                    ui::Flexible(ui::Text(std::move(text),
                                          {.style = style, .textAlign = ui::TextAlign::center}))},
       .mainAxisAlignment = ui::MainAxisAlignment::center,
       .key = std::move(key)});
}

ui::WidgetPtr hidden() { return ui::SizedBox(0.0, 0.0); }

// Needs a chosen home-route server that is still in the list and has a non-empty subnet; when one
// of these is missing, the whole badge is hidden rather than half filled.
class DualRoute : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    // Before the first status report rawStatus is empty, which also differs from connected, so
    // nothing shows then either.
    if (rawStatus(ref) != VpnState::connected || ownedByOtherSlot(ref)) return hidden();
    const auto homeRoute = ref.watch(homeRouteServerIdProvider);
    if (!homeRoute) return hidden();
    const auto& servers = ref.watch(serversProvider);
    const Server* home = findServer(servers, *homeRoute);
    if (!home) return hidden();
    const auto subnets = ref.watch(homeLanSubnetsProvider);
    auto subnet = subnets.find(*homeRoute);
    if (subnet == subnets.end() || subnet->second.empty()) return hidden();

    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    const auto& selection = ref.watch(defaultServerIdProvider);
    // This text stays for no selection, for an automatic or group choice, and for an id that is
    // not in the list. A direct selection gets its own text, and a listed server gives its name.
    std::string internet = texts.homeServerAuto();
    if (selection == kDirectSelection) {
      internet = texts.myServerExitDirect();
    } else if (selection && !isAutoOrGroupServerId(selection)) {
      if (const Server* exit = findServer(servers, *selection)) internet = exit->name();
    }
    return ui::Padding(
        {0, 0, 0, 12},
        ui::Column(
            {.children = {badgeRow(context, "public", texts.homeRouteInternet(internet)),
                          badgeRow(context, "lan",
                                   texts.homeRouteHomeNet(home->name() + " · " + subnet->second))},
             .mainAxisSize = ui::MainAxisSize::min,
             .spacing = 4,
             .key = ui::Key("home-dual-route")}));
  }
};

// Names the outbound in use, for administrator accounts.
class AdminServer : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& account = ref.watch(activeAccountProvider);
    const auto* loaded = account.valueOrNull();
    // Three things must hold in this order: the provider has a value, that value contains an
    // account, and the account is an administrator. The earlier tests guard the dereferences after
    // them.
    const bool admin = loaded && *loaded && (*loaded)->isAdmin;
    if (!admin || rawStatus(ref) != VpnState::connected || ownedByOtherSlot(ref)) {
      return hidden();
    }
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    const auto& servers = ref.watch(serversProvider);
    const auto& selection = ref.watch(defaultServerIdProvider);
    // A listed outbound named Oslo gives "Oslo · VLESS", and an unlisted one gives its bare id.
    // Without an active outbound, an automatic or group selection gives the automatic text, and
    // otherwise the dash stays.
    std::string label = "—";
    if (auto id = ref.read(vpnControllerProvider)->activeOutboundId()) {
      const Server* server = findServer(servers, *id);
      label = server ? server->name() + " · " + protocolLabel(*server) : *id;
    } else if (isAutoOrGroupServerId(selection)) {
      label = texts.homeServerAuto();
    }
    return ui::Padding({0, 0, 0, 12}, badgeRow(context, "dns", texts.homeServerLabel(label),
                                               ui::Key("home-admin-server")));
  }
};

}  // namespace

ui::WidgetPtr DualRouteBadge() { return std::make_shared<DualRoute>(); }
ui::WidgetPtr AdminActiveServerBadge() { return std::make_shared<AdminServer>(); }

}  // namespace app
