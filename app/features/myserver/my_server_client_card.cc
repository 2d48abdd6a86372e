// The client side of the own server page: the connect selector with its button, and the card
// of the user's own servers elsewhere.
#include <algorithm>

#include "app/core/models/server_config_error.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/util/text.h"
#include "app/core/vpn/server_selection.h"
#include "app/core/vpn/vpn_controller.h"
#include "app/core/vpn/vpn_errors.h"
#include "app/core/vpn/vpn_rotation.h"
#include "app/features/myserver/my_server_manual_dialog.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/myserver/my_server_screen.h"
#include "app/features/myserver/my_server_widgets.h"
#include "app/features/myserver/self_server_controller.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/clipboard/clipboard.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"

namespace app {

namespace {

// Both widgets draw from watched providers, and a tap starts a coroutine that writes the
// selection, the home route or the tunnel through the same providers, so the next build shows the
// result. Coroutines that take the container do the lasting changes and run inside finishAnyway;
// those that take the page's context ask the user, wait for that work and tell how it went. Order
// matters in the lasting part: a running tunnel is stopped before the selection moves away from an
// own server, and a new selection is stored before the connect that uses it.
const std::string kAutoForeign(kAutoForeignSelection);

// Keeps the order of the server list, not of the ids, and drops an id that has no server: servers
// nl, A, B with ids B, A give A, B. The result points into `servers`, so that vector must outlive
// it and stay unchanged meanwhile.
std::vector<const Server*> ownServers(const std::vector<Server>& servers,
                                      const std::vector<std::string>& ids) {
  std::vector<const Server*> own;
  for (const auto& server : servers) {
    if (std::find(ids.begin(), ids.end(), server.id()) != ids.end()) own.push_back(&server);
  }
  return own;
}

// An attempt in progress counts as active, so the user can stop it as well as a finished connect.
// A status that has no value yet counts as not active.
bool tunnelActive(const ui::AsyncValue<VpnState>& status) {
  return status.hasValue() &&
         (status.value() == VpnState::connected || status.value() == VpnState::connecting);
}

std::string endpointOf(const Server& server) {
  return server.address() + ":" + std::to_string(server.port());
}

SelfServerController& proxyOf(const ui::SafeContext& c) {
  return *c.read(selfServerControllerProvider.notifier());
}

// ---- Work that must finish: it takes the container, never the page. ----

ui::Task<void> applyWithoutOwnServer(ui::ProviderContainer& app) {
  // The status is read once, before the first wait, so the decision to stop the tunnel rests on
  // what was running when the user chose.
  const auto status = app.read(vpnStatusProvider);
  auto repo = app.read(routingRepositoryProvider);
  const auto owner = repo->getVpnOwnerSlot();
  const auto self = repo->getOrCreateClientId();
  // A tunnel recorded for another account keeps running, while this account's selection and route
  // still change below. With no recorded owner the tunnel is taken as this account's own.
  if (tunnelActive(status) && (!owner || *owner == self)) {
    // Stopping comes first: if it throws, neither the selection nor the home route has been
    // touched yet.
    co_await app.read(vpnControllerProvider)->disconnect();
  }
  co_await app.read(defaultServerIdProvider.notifier())->set(kAutoForeign);
  // The selection alone is not enough. With the automatic choice stored but the home route still
  // on B, the selector would aim at B again on the next build.
  co_await app.read(selfServerControllerProvider.notifier())->clearHomeRoute();
  // Told last, when both the selection and the route are already stored.
  app.read(vpnRotationProvider)->notifyManualServerPick();
}

// Leaves the own server and connects through the automatic choice. If either step fails, the
// tunnel is taken down again and the first failure is passed on, so the user does not stay with a
// half-made connection. A coroutine cannot wait inside a catch block, so the failure is kept in a
// variable and the cleanup follows after it.
ui::Task<void> connectWithoutOwnServer(ui::ProviderContainer& app) {
  std::exception_ptr failure;
  try {
    co_await applyWithoutOwnServer(app);
    const ConnectOptions options{.freshConfig = false};
    co_await app.read(vpnControllerProvider)->connect(options);
    co_return;
  } catch (const VpnOwnedByOtherAccount&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await app.read(vpnControllerProvider)->disconnect();
  } catch (...) {
    // The connect's failure is the one to tell.
  }
  // Rethrowing the stored pointer keeps the exception's type, which tellConnectFailure needs to
  // choose its message.
  std::rethrow_exception(failure);
}

// Stops the tunnel, then moves the selection to the automatic choice only if it still names this
// own server. With "nl" selected and A as the home route, disconnecting A leaves "nl" selected;
// with A itself selected, the selection becomes automatic. The home route is left alone in both
// cases.
ui::Task<void> disconnectOwnServer(ui::ProviderContainer& app, std::string target) {
  co_await app.read(vpnControllerProvider)->disconnect();
  // Read after the disconnect, so a selection or a server list that changed during the wait is
  // judged as it is now.
  const auto ids = app.read(myServerIdsProvider);
  if (app.read(defaultServerIdProvider) == target &&
      std::find(ids.begin(), ids.end(), target) != ids.end()) {
    co_await app.read(defaultServerIdProvider.notifier())->set(kAutoForeign);
    app.read(vpnRotationProvider)->notifyManualServerPick();
  }
}

// Stores the exit before connecting, since the connect takes no server of its own and has to find
// it in the selection. A failed connect leaves the new exit selected. There is no comparison with
// the old selection, so picking the same exit again connects again. The string is taken by value
// because it must live in the coroutine's frame across the waits.
ui::Task<void> pickExitAndConnect(ui::ProviderContainer& app, std::string exit) {
  co_await app.read(defaultServerIdProvider.notifier())->set(exit);
  app.read(vpnRotationProvider)->notifyManualServerPick();
  const ConnectOptions options{.freshConfig = false};
  co_await app.read(vpnControllerProvider)->connect(options);
}

ui::ProviderContainer& appOf(const ui::SafeContext& c) {
  return ui::ProviderScope::containerOf(c.context());
}

// ---- The page's tails. ----

// The message of a failed connect that is not an own server's.
void tellConnectFailure(const ui::SafeContext& c, std::exception_ptr failure) {
  // Throwing the stored exception again lets the catch clauses sort it by type, so a caller can
  // catch everything and pass on std::current_exception() without knowing the kinds of failure.
  const auto& texts = c.texts<AppLocalizations>();
  try {
    std::rethrow_exception(failure);
  } catch (const VpnOwnedByOtherAccount&) {
    c.showMessage(texts.homeVpnBusyOtherAccount());
  } catch (const VpnNoServersInScope&) {
    c.showMessage(texts.homeVpnNoServersInScope());
  } catch (...) {
    c.showMessage(texts.serversConnectFailed());
  }
}

// Has its own catch clauses instead of tellConnectFailure, because an own server that cannot be
// reached gets its own text. Both the bar's button and the button in each server's row come here.
ui::Task<void> connectSaved(ui::SafeContext c, std::string id) {
  // The connect is handed to finishAnyway before the wait; waiting for it serves only the message.
  auto connected = finishAnyway(proxyOf(c).connectToSaved(id));
  try {
    co_await connected;
  } catch (const VpnOwnedByOtherAccount&) {
    c.showMessage(c.texts<AppLocalizations>().homeVpnBusyOtherAccount());
  } catch (...) {
    c.showMessage(c.texts<AppLocalizations>().myServerConnectFailed());
  }
}

// The common end of both ways to add a server, by pasted text and by the manual form, so both
// report success and failure alike.
ui::Task<void> addLink(ui::SafeContext c, std::string link) {
  const auto& texts = c.texts<AppLocalizations>();
  // The second argument names the new server, so one added here starts out with the page's title
  // as its name and can be renamed in its row.
  auto added = finishAnyway(proxyOf(c).addFromLink(link, texts.myServerTitle()));
  try {
    co_await added;
    c.hideMessage();
    c.showMessage(texts.myServerAdded());
  } catch (const ServerConfigFormatError&) {
    c.hideMessage();
    c.showMessage(texts.myServerBadLink());
  } catch (...) {
    c.showMessage(texts.myServerBadLink());
  }
}

ui::Task<void> addByLink(ui::SafeContext c) {
  auto reading = c.read(clipboardProvider)->text();
  std::string clip;
  try {
    // An empty clipboard becomes an empty string. Trimming comes before the check below, because a
    // link copied with leading spaces would otherwise not start with its scheme.
    clip = std::string(trimText((co_await std::move(reading)).value_or("")));
  } catch (const std::exception&) {
    // No clipboard: the dialog opens empty.
  }
  // A link must stand at the very start, but a WireGuard file may open with comment lines, so its
  // section header is searched for anywhere. Other clipboard text, such as "hello" or a link of
  // another scheme, is not put into the dialog.
  const bool looksLikeServer =
      clip.starts_with("vless://") || clip.find("[Interface]") != std::string::npos;
  const auto& texts = c.texts<AppLocalizations>();
  auto typed = showTextDialog(c, {.title = texts.myServerAddLink(),
                                  .initial = looksLikeServer ? clip : "",
                                  .hint = texts.myServerLinkPasteHint(),
                                  .keyboard = ui::KeyboardKind::multiline});
  auto text = co_await std::move(typed);
  // A dismissed dialog and a blank text both end quietly, without an error message. Trimming
  // serves only this test; the text goes on as it was typed.
  if (!text || trimText(*text).empty()) co_return;
  co_await addLink(c, *text);
}

ui::Task<void> addManually(ui::SafeContext c) {
  auto typed = showMyServerManualDialog(c);
  // The form answers with a link as well, so the entered fields take the same path as a pasted
  // one.
  auto link = co_await std::move(typed);
  if (link) co_await addLink(c, *link);
}

// Edits two values of one server in a single dialog: its home network and the address used as a
// probe. The dialog's answer carries only the network; the probe is read from its text controller
// once the dialog has closed.
ui::Task<void> editLanSubnet(ui::SafeContext c, std::string id) {
  const auto& texts = c.texts<AppLocalizations>();
  const auto subnets = c.read(homeLanSubnetsProvider);
  const auto probes = c.read(homeLanProbesProvider);
  // Shared ownership, because the dialog's builder and this coroutine both need the controllers:
  // the builder can run more than once and must find the typed text again, and the coroutine reads
  // the probe after the dialog is gone.
  auto subnet = std::make_shared<ui::TextEditingController>(subnets.contains(id) ? subnets.at(id)
                                                                                 : std::string());
  auto probe = std::make_shared<ui::TextEditingController>(probes.contains(id) ? probes.at(id)
                                                                               : std::string());
  auto answer = c.showDialog<std::string>(
      [subnet, probe, title = texts.myServerLanSubnet(), help = texts.myServerLanHelp(),
       subnetHint = texts.myServerLanSubnetHint(), address = texts.serversFieldAddress(),
       probeHint = texts.myServerLanProbeHint(), cancel = texts.miscCancel(),
       save = texts.serversSave()](ui::BuildContext& context, const ui::Close<std::string>& close) {
        return ui::AlertDialog(
            {.title = ui::Text(title),
             .content = ui::Column(
                 ui::FlexArgs{.children = {SmallText(context, help),
                                           ui::TextField({.controller = subnet.get(),
                                                          .helper = subnetHint,
                                                          .autofocus = true,
                                                          .key = ui::Key("lan-subnet-field")}),
                                           ui::TextField({.controller = probe.get(),
                                                          .label = address,
                                                          .helper = probeHint,
                                                          .keyboard = ui::KeyboardKind::url,
                                                          .key = ui::Key("lan-probe-field")})},
                              .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                              .mainAxisSize = ui::MainAxisSize::min,
                              .spacing = 12}),
             .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                         .child = ui::Text(cancel)}),
                         ui::FilledButton({.onPressed = [close, subnet] { close(subnet->text()); },
                                           .child = ui::Text(save),
                                           .key = ui::Key("dialog-save")})}});
      });
  auto saved = co_await std::move(answer);
  // Cancelling gives no answer, and then the probe is dropped too, even if it was edited.
  if (!saved) co_return;
  auto& proxy = proxyOf(c);
  // The lambda captures nothing and gets everything as parameters on purpose. Captures live in the
  // lambda object, a temporary that ends with this statement, while by-value parameters are copied
  // into the coroutine's frame and last until it finishes. Both writes sit in one coroutine so
  // that they are carried through together.
  auto stored = finishAnyway([](SelfServerController& proxy, std::string id, std::string subnet,
                                std::string probe) -> ui::Task<void> {
    // The network is stored first; if that throws, the probe keeps its old value and no success
    // message appears. An emptied field is passed on as an empty string.
    co_await proxy.setLanSubnet(id, subnet);
    co_await proxy.setLanProbe(id, probe);
  }(proxy, id, *saved, probe->text()));
  co_await stored;
  c.hideMessage();
  c.showMessage(texts.myServerLanSubnetSaved());
}

// Offers where ordinary internet traffic should leave: directly, through the automatic choice or
// through one of the servers that are not the user's own. A choice is stored and connected at
// once.
ui::Task<void> pickInternetExit(ui::SafeContext c) {
  const auto& texts = c.texts<AppLocalizations>();
  // A copy, not a reference: the sheet stays open while the user decides, and its builder must not
  // depend on a list that may change meanwhile.
  const std::vector<Server> servers = c.read(serversProvider);
  const auto ids = c.read(myServerIdsProvider);
  // With nothing selected the automatic choice is marked, which is also what currentExitName shows
  // in that case.
  const std::string marked = c.read(defaultServerIdProvider).value_or(kAutoForeign);
  auto chosen = c.showModalBottomSheet<std::string>(
      [servers, ids, marked, heading = texts.myServerInternetExit(),
       direct = texts.myServerExitDirect(), directDesc = texts.myServerExitDirectDesc(),
       autoForeign = texts.homeServerAuto()](ui::BuildContext& context,
                                             const ui::Close<std::string>& close) {
        // Builds one radio row. The helper itself may use references because it runs only during
        // this build, but the tap handler copies `close` and the value, since it is called after
        // the builder has returned.
        auto choice = [&](std::string value, std::string title, std::string subtitle) {
          return ui::ListTile(
              {.leading = ui::Icon(
                   {.name = value == marked ? "radio_button_checked" : "radio_button_unchecked"}),
               .title = ui::Text(std::move(title)),
               .subtitle = subtitle.empty() ? nullptr : ui::Text(std::move(subtitle)),
               .onTap = [close, value] { close(value); },
               .selected = value == marked,
               .key = ui::Key("exit:" + value)});
        };
        ui::Widgets rows{ui::Text(heading, {.style = ui::Theme::of(context).textTheme.titleMedium}),
                         choice(std::string(kDirectSelection), direct, directDesc),
                         choice(kAutoForeign, autoForeign, ""), ui::Divider()};
        for (const auto& server : servers) {
          // Own servers are left out, as this sheet picks the way for traffic that does not go
          // through them.
          if (std::find(ids.begin(), ids.end(), server.id()) != ids.end()) continue;
          rows.push_back(choice(server.id(), server.name(), endpointOf(server)));
        }
        return ui::SingleChildScrollView(
            {.child =
                 ui::Column(ui::FlexArgs{.children = std::move(rows),
                                         .crossAxisAlignment = ui::CrossAxisAlignment::stretch}),
             .padding = ui::EdgeInsets::all(16)});
      },
      {.showDragHandle = true});
  auto exit = co_await std::move(chosen);
  // Closing the sheet without a choice changes nothing and does not connect.
  if (!exit) co_return;
  auto connecting = finishAnyway(pickExitAndConnect(appOf(c), *exit));
  try {
    co_await connecting;
  } catch (...) {
    tellConnectFailure(c, std::current_exception());
  }
}

// ---- Connect selector and button. ----

class ConnectBarWidget : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Combines stored state with one local pick. By default the selector follows the selection and the
// home route; picking an own server only re-aims the button, and nothing is stored until it is
// pressed. Picking the entry without an own server is applied at once, and both controls are
// disabled while that runs.
class ConnectBarState : public ui::ConsumerState<ConnectBarWidget> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& ids = ref().watch(myServerIdsProvider);
    const auto& servers = ref().watch(serversProvider);
    const auto& selection = ref().watch(defaultServerIdProvider);
    const auto& home = ref().watch(homeRouteServerIdProvider);
    const auto& status = ref().watch(vpnStatusProvider);
    const auto own = ownServers(servers, ids);
    // Without an own server there is nothing to choose between, so the whole bar disappears,
    // button included.
    if (own.empty()) return ui::SizedBox();
    std::vector<std::string> ownIds;
    for (const auto* server : own) ownIds.push_back(server->id());
    // The starting aim when the user has picked nothing. With own servers A and B, selection "nl"
    // and home route A give A; selection A and home route B give A; no selection and no route give
    // the first own server.
    std::string target = myServerPickerDefaultTarget(home, selection, ownIds);
    // A pick counts only while it still names a listed server. If that server is forgotten, the
    // aim falls back to the default instead of pointing at a missing entry.
    if (picked_ && (*picked_ == kAutoForeign ||
                    std::find(ownIds.begin(), ownIds.end(), *picked_) != ownIds.end())) {
      target = *picked_;
    }
    const bool targetOwn = target != kAutoForeign;
    // The button stops the tunnel only when the shown target is in use, as home route or as
    // selection. If the tunnel runs through A and the user picks B, the button offers to connect
    // to B. The entry without an own server never turns it into a stop button.
    const bool active =
        tunnelActive(status) && targetOwn && (target == home || target == selection);

    std::vector<std::string> items{texts.myServerWithoutOwnServer()};
    // Runs parallel to `items`, with the entry without an own server at index 0, because the
    // dropdown reports only an index. Both lists must grow together.
    std::vector<std::string> values{kAutoForeign};
    for (const auto* server : own) {
      items.push_back(server->name() + "\n" + endpointOf(*server));
      values.push_back(server->id());
    }
    // With values automatic, A, B and target B this gives 2. The target has to be in the list: a
    // missing one would give the list's size, which is no valid index.
    const int selected = int(std::find(values.begin(), values.end(), target) - values.begin());
    // While busy the callback is empty, which disables the dropdown. Otherwise it holds its own
    // copy of `values`, so an index is resolved against the list the user saw.
    auto selector =
        ui::Dropdown({.items = items,
                      .selected = selected,
                      .onChanged = busy_ ? std::function<void(int)>()
                                         : [this, values](int index) { select(values.at(index)); },
                      .key = ui::Key("connect-target")});

    // Stays empty while busy, so the button is disabled until the selection and the route are
    // stored.
    std::function<void()> press;
    std::string icon = "vpn_lock";
    std::string label = targetOwn ? texts.myServerConnect() : texts.homeConnect();
    if (active) {
      icon = "stop";
      label = texts.homeDisconnect();
    }
    if (!busy_) {
      // Captures the values this build's label was made from, so a tap does what the button said
      // even if a provider changes in between.
      press = [this, active, target, targetOwn] {
        ui::spawnFor(*this, [active, target, targetOwn](ui::SafeContext c) -> ui::Task<void> {
          if (active) {
            auto done = finishAnyway(disconnectOwnServer(appOf(c), target));
            co_await done;
          } else if (targetOwn) {
            co_await connectSaved(c, target);
          } else {
            // This path can fail for reasons that concern no own server, so its failures go to
            // tellConnectFailure.
            auto connecting = finishAnyway(connectWithoutOwnServer(appOf(c)));
            try {
              co_await connecting;
            } catch (...) {
              tellConnectFailure(c, std::current_exception());
            }
          }
        });
      };
    }
    auto button =
        ui::SizedBox(std::nullopt, 56,
                     ui::FilledButton({.onPressed = press,
                                       .child = ui::Text(label, {.maxLines = 1, .ellipsis = true}),
                                       .icon = ui::Icon({.name = icon}),
                                       .key = ui::Key("connect-button")}));
    // Chooses the layout by the width given to the bar, not by the window. At 600 the selector
    // gets 600 − 220 − 12 = 368 beside the button; below 560 the two are stacked.
    return ui::LayoutBuilder([selector, button](ui::BuildContext&, ui::Size size) {
      if (size.width >= 560) {
        return ui::Row(ui::FlexArgs{
            .children = {ui::Expanded(selector), ui::SizedBox(220, std::nullopt, button)},
            .spacing = 12});
      }
      return ui::Column(ui::FlexArgs{.children = {selector, button},
                                     .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                     .spacing = 8});
    });
  }

 private:
  // Only the entry without an own server has an immediate effect. An own server is merely
  // remembered, and the button does the rest.
  void select(std::string value) {
    setState([&] {
      picked_ = value;
      busy_ = value == kAutoForeign;
    });
    if (!busy_) return;
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      auto applied = finishAnyway(applyWithoutOwnServer(appOf(c)));
      try {
        co_await applied;
      } catch (...) {
        c.showMessage(c.texts<AppLocalizations>().serversConnectFailed());
      }
      // Reached after success and failure alike, since the catch above ends the exception.
      // Dropping the pick makes the selector show what is really stored: the automatic choice if
      // it was applied, or the earlier target if it failed early.
      setState([this] {
        picked_.reset();
        busy_ = false;
      });
    });
  }

  // The user's pick that is not stored anywhere else; empty means the selector follows the
  // providers.
  std::optional<std::string> picked_;
  // True only while applyWithoutOwnServer runs after a pick.
  bool busy_ = false;
};

std::unique_ptr<ui::StateBase> ConnectBarWidget::createState() const {
  return std::make_unique<ConnectBarState>();
}

// ---- Client card. ----

std::string currentExitName(const std::optional<std::string>& selection,
                            const std::vector<Server>& servers, const AppLocalizations& texts) {
  if (selection == kDirectSelection) return texts.myServerExitDirect();
  // Automatic and group selections are no single server, so there is no name to look up and they
  // fall through to the automatic text.
  if (selection && !isAutoOrGroupServerId(selection)) {
    for (const auto& server : servers) {
      // A selected id that is no longer in the list finds nothing here and is shown as automatic.
      if (server.id() == *selection) return server.name();
    }
  }
  return texts.homeServerAuto();
}

// Keeps no state of its own: every row is rebuilt from the providers, so a rename, a forgotten
// server or a changed network appears without any refresh call from the handlers.
class ClientCard : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& ids = ref.watch(myServerIdsProvider);
    const auto& servers = ref.watch(serversProvider);
    const auto& selection = ref.watch(defaultServerIdProvider);
    const auto& home = ref.watch(homeRouteServerIdProvider);
    const auto& exits = ref.watch(internetRouteServerIdsProvider);
    const auto& subnets = ref.watch(homeLanSubnetsProvider);
    const auto own = ownServers(servers, ids);
    // Worked out once for all rows, because there is one selection, not one per server.
    const std::string exitName = currentExitName(selection, servers, texts);

    ui::Widgets children{SmallText(context, texts.myServerClientHint())};
    // One note serves the whole card: it appears as soon as a single own server lacks a home
    // network and goes when the last one has it. With no own servers the loop never sets it.
    bool missingLan = false;
    for (const auto* server : own) {
      const std::string id = server->id();
      const auto subnet = subnets.contains(id) ? subnets.at(id) : std::string();
      missingLan = missingLan || subnet.empty();
      const bool viaInternet = std::find(exits.begin(), exits.end(), id) != exits.end();
      children.push_back(
          serverRow(context, *server, selection == id, subnet, viaInternet, home == id, exitName));
    }
    if (own.empty())
      children.push_back(ui::Text(texts.myServerClientEmpty(), {.key = ui::Key("client-empty")}));
    if (missingLan) {
      const auto& scheme = ui::Theme::of(context).colorScheme;
      children.push_back(
          ui::Box({.child = ui::Row(ui::FlexArgs{
                       .children = {ui::Icon({.name = "info", .size = 18}), ui::Gap(8),
                                    ui::Expanded(SmallText(context, texts.myServerLanHelp()))},
                       .crossAxisAlignment = ui::CrossAxisAlignment::start}),
                   .color = scheme.secondaryContainer,
                   .radius = 8,
                   .padding = ui::EdgeInsets::all(12),
                   .key = ui::Key("lan-note")}));
    }
    children.push_back(ui::Divider());
    children.push_back(ui::Wrap(
        {.children = {ui::TonalButton({.onPressed = ui::asyncCallback(context, addByLink),
                                       .child = ui::Text(texts.myServerAddLink()),
                                       .icon = ui::Icon({.name = "link"}),
                                       .key = ui::Key("add-link")}),
                      ui::TonalButton({.onPressed = ui::asyncCallback(context, addManually),
                                       .child = ui::Text(texts.myServerAddManual()),
                                       .icon = ui::Icon({.name = "keyboard"}),
                                       .key = ui::Key("add-manual")})},
         .spacing = 8,
         .runSpacing = 8}));
    return ui::Padding(
        ui::EdgeInsets::all(12),
        ui::Column(ui::FlexArgs{.children = std::move(children),
                                .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                .spacing = 8}));
  }

 private:
  // Builds one expandable row. Its handlers copy the id and the name, because they run long after
  // this build, when the server reference may no longer be valid.
  static ui::WidgetPtr serverRow(ui::BuildContext& context, const Server& server, bool selected,
                                 const std::string& subnet, bool viaInternet, bool isHome,
                                 const std::string& exitName) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    const std::string id = server.id();
    const std::string name = server.name();
    // Taken here because the switch's callback receives only the new value and no context. It is
    // captured by reference, so the controller has to outlive the row.
    auto& proxy =
        *ui::ProviderScope::containerOf(context).read(selfServerControllerProvider.notifier());
    auto rename = ui::asyncCallback(context, [id, name](ui::SafeContext c) -> ui::Task<void> {
      const auto& texts = c.texts<AppLocalizations>();
      auto typed = showTextDialog(
          c,
          {.title = texts.myServerWgRename(), .initial = name, .label = texts.serversFieldName()});
      auto text = co_await std::move(typed);
      // Not waited for: there is no message to show afterwards, and the new name arrives through
      // the watched server list.
      if (text) finishAnyway(proxyOf(c).renameServer(id, *text));
    });
    auto forget = ui::asyncCallback(context, [id, name](ui::SafeContext c) -> ui::Task<void> {
      const auto& texts = c.texts<AppLocalizations>();
      auto sure = askYesNo(c, texts.myServerForget(), texts.myServerForgetConfirm(name),
                           texts.myServerForget());
      // Only a yes starts the removal, and it is not waited for either; the row vanishes when the
      // watched lists change.
      if (co_await std::move(sure)) finishAnyway(proxyOf(c).forget(id));
    });
    // Settings shown when the row is open. For the server that is the home route, the switch's
    // subtitle names the exit that the other traffic takes; for the rest it explains the switch.
    ui::Widgets inside{
        SettingRow(
            texts.myServerLanSubnet(), subnet.empty() ? "—" : subnet,
            ui::asyncCallback(context, [id](ui::SafeContext c) { return editLanSubnet(c, id); }),
            ui::Key("lan:" + id)),
        ui::SwitchListTile(
            {.title = ui::Text(texts.myServerInternetVia()),
             .subtitle = ui::Text(isHome ? texts.myServerInternetElsewhere(exitName)
                                         : texts.myServerInternetViaDesc()),
             .value = viaInternet,
             .onChanged = [&proxy,
                           id](bool on) { finishAnyway(proxy.setInternetViaServer(id, on)); },
             .key = ui::Key("internet-via:" + id)})};
    // An exit can be chosen only while internet traffic does not go through this server. The
    // choice itself is shared, so each such row shows the same exit.
    if (!viaInternet) {
      inside.push_back(ui::ListTile({.title = ui::Text(texts.myServerInternetExit()),
                                     .subtitle = ui::Text(exitName),
                                     .trailing = ui::Icon({.name = "chevron_right"}),
                                     .onTap = ui::asyncCallback(context, pickInternetExit),
                                     .key = ui::Key("internet-exit:" + id)}));
    }
    // The filled radio icon marks the selected server only; a server used just as the home route
    // keeps the plain icon. The keys contain the id, so rows stay distinct when servers share a
    // name.
    return ui::ExpansionTile(
        {.leading = ui::Icon({.name = selected ? "radio_button_checked" : "dns"}),
         .title = ui::Row(ui::FlexArgs{
             .children = {ui::Expanded(ui::Text(name, {.maxLines = 1, .ellipsis = true})),
                          ui::IconButton({.onPressed = ui::asyncCallback(context,
                                                                         [id](ui::SafeContext c) {
                                                                           return connectSaved(c,
                                                                                               id);
                                                                         }),
                                          .icon = ui::Icon({.name = "vpn_lock"}),
                                          .tooltip = texts.homeConnect(),
                                          .key = ui::Key("row-connect:" + id)}),
                          ui::IconButton({.onPressed = rename,
                                          .icon = ui::Icon({.name = "edit"}),
                                          .tooltip = texts.myServerWgRename(),
                                          .key = ui::Key("row-rename:" + id)}),
                          ui::IconButton({.onPressed = forget,
                                          .icon = ui::Icon({.name = "delete"}),
                                          .tooltip = texts.myServerForget(),
                                          .key = ui::Key("row-forget:" + id)})}}),
         .subtitle = ui::Text(endpointOf(server), {.maxLines = 1, .ellipsis = true}),
         .children = std::move(inside),
         .key = ui::Key("my-server-" + id)});
  }
};

}  // namespace

// The two factories are all that other files can reach; the widget classes stay private to this
// one.
ui::WidgetPtr MyServerConnectBar() { return ui::make<ConnectBarWidget>(); }
ui::WidgetPtr MyServerClientCard() { return ui::make<ClientCard>(); }

}  // namespace app
