/*
 * Builds the "/servers" page from watched providers: the servers, their groups, and the ids of the
 * Russian, preset and own ones. ServerList::build splits the servers by the Russian ids,
 * appendForeign sorts the foreign ones into groups, and serverTile makes a row of each. Marks and
 * the server pointers borrow from the providers' values and serve one build, while a row's
 * callbacks run later and so hold copies of id and name. A connect is split in two tasks:
 * pickAndConnect needs just the container and goes on without the screen, and connectTo waits for
 * it to tell a failure.
 */
#include "app/features/servers/server_list_screen.h"

#include <algorithm>
#include <map>

#include "app/core/util/text.h"
#include "app/core/vpn/vpn_errors.h"
#include "app/features/myserver/my_server_routes.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/servers/server_delete_dialog.h"
#include "app/features/servers/server_kind_look.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/router/router.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

constexpr ui::Color kRussianColor{0xFF4F8DF7};
// Bottom padding of the list, so that the last row can be scrolled clear of the floating add
// button.
constexpr double kBelowLastRow = 88;

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Which servers are preset and which are the user's own; an id may be in both lists. The members
// are references into provider values, so use it during a build and do not capture it in a
// callback.
struct Marks {
  const std::vector<std::string>& managed;
  const std::vector<std::string>& mine;
};

// Picks this server as the selection and connects to it, also when the screen is left meanwhile.
ui::Task<void> pickAndConnect(ui::ProviderContainer& app, std::string id) {
  // The selection is written first and waited for, since connect below is given no id. It is not
  // taken back if connecting fails, so the picked server stays selected.
  auto select = app.read(defaultServerIdProvider.notifier())->set(id);
  co_await std::move(select);
  app.read(vpnRotationProvider)->notifyManualServerPick();
  auto connecting = app.read(vpnControllerProvider)->connect({.freshConfig = true});
  co_await std::move(connecting);
}

// The connect, and its failure told while the screen stands.
ui::Task<void> connectTo(ui::SafeContext c, std::string id) {
  // runToEnd lets the pick and the connect finish even if this task ends with its screen. Awaiting
  // pickAndConnect directly would tie the two together, and leaving early could lose the pick.
  auto connected = ui::runToEnd(pickAndConnect(c.container(), std::move(id)));
  const auto& t = c.texts<AppLocalizations>();
  // Stays empty when the connect succeeds, and then no message is shown.
  std::string failure;
  try {
    co_await connected;
  } catch (const VpnOwnedByOtherAccount&) {
    // This handler has to stand before the one for std::exception, which would otherwise take the
    // case too and show the general text.
    failure = t.homeVpnBusyOtherAccount();
  } catch (const std::exception&) {
    failure = t.serversConnectFailed();
  }
  if (!failure.empty()) c.showMessage(failure);
}

enum class TileAction { connect, edit, remove };

// Makes one row. For a server both preset and the user's own, "mine" decides the icon and "preset"
// the rest: it shows the home icon, the preset label instead of the address, and no menu.
ui::WidgetPtr serverTile(ui::BuildContext& context, const Server& server, const Marks& marks) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  bool preset = contains(marks.managed, server.id());
  bool mine = contains(marks.mine, server.id());
  ServerKindLook look = serverKindLook(server);
  // An own VLESS server at nl.example.net, port 443, reads "nl.example.net:443 • VLESS • My
  // server". A preset one shows neither address nor kind.
  std::string subtitle = preset ? t.serversPreset()
                                : server.address() + ":" + std::to_string(server.port()) + " • " +
                                      look.label + (mine ? " • " + t.myServerTitle() : "");
  ui::WidgetPtr icon = mine ? ui::Icon({.name = "home", .size = 20.0})
                       : preset
                           ? ui::Icon({.name = "verified", .size = 20.0})
                           : ui::Icon({.name = look.icon, .outlined = look.outlined, .size = 20.0});
  // Copied because the callbacks below run after this build, when the server reference may no
  // longer hold.
  std::string id = server.id();
  auto connect = ui::asyncCallback(context, [id](ui::SafeContext c) { return connectTo(c, id); });
  auto edit = [owner = ui::SafeContext(context), id] { owner.push("/servers/edit/" + id); };
  auto remove =
      ui::asyncCallback(context, [id, name = server.name()](ui::SafeContext c) -> ui::Task<void> {
        auto sure = confirmServerDelete(c, name);
        // Nothing is removed unless the dialog is confirmed. The removal is spawned as a task of
        // its own, not awaited, and is asked for by id, so it does not matter if the list has
        // changed while the dialog was open.
        if (co_await std::move(sure)) ui::spawn(c.read(serversProvider.notifier())->remove(id));
      });
  ui::WidgetPtr trailing;
  // A preset row offers no edit or delete. Its play icon has no handler of its own; the tap on the
  // row connects.
  if (preset) {
    trailing = ui::Icon({.name = "play_arrow", .size = 22.0});
  } else {
    trailing = ui::PopupMenuButton<TileAction>(
        {.itemBuilder =
             [&t] {
               return std::vector<ui::MenuItem<TileAction>>{
                   {TileAction::connect, t.homeConnect(), "play_arrow"},
                   {TileAction::edit, t.serversEdit(), "edit"},
                   {TileAction::remove, t.fbDelete(), "delete"}};
             },
         .onSelected =
             [connect, edit, remove](const TileAction& action) {
               if (action == TileAction::connect) connect();
               if (action == TileAction::edit) edit();
               if (action == TileAction::remove) remove();
             },
         .icon = ui::Icon({.name = "more_vert"}),
         .tooltip = t.serversActions()});
  }
  // A tap connects a preset server and opens the edit screen for another one, which is connected
  // from its menu. The edit lambda is wrapped in std::function to give both branches one type. The
  // key holds the id, so a row can be found by its server whatever its place.
  return ui::ListTile({.leading = std::move(icon),
                       .title = ui::Text(server.name()),
                       .subtitle = ui::Text(subtitle),
                       .trailing = std::move(trailing),
                       .onTap = preset ? connect : std::function<void()>(edit),
                       .dense = true,
                       .key = ui::Key("server:" + id)});
}

void appendTiles(ui::Widgets& rows, ui::BuildContext& context,
                 const std::vector<const Server*>& servers, const Marks& marks) {
  // Called once for each run of rows, so the divider goes before every row but the first: three
  // rows get two, a single row none, and no line touches the next heading.
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (i > 0) rows.push_back(ui::Divider({.indent = 16}));
    rows.push_back(serverTile(context, *servers[i], marks));
  }
}

// One color serves the whole heading: in full for title and count, and at 15 % opacity for the
// rounded box behind the count.
ui::WidgetPtr sectionHeader(ui::BuildContext& context, std::string title, std::size_t count,
                            ui::Color color) {
  const auto& styles = ui::Theme::of(context).textTheme;
  return ui::Padding(
      {16, 16, 16, 4},
      ui::Row(ui::FlexArgs{
          .children = {
              ui::Text(std::move(title),
                       {.style = styles.titleSmall.merge(
                            {.fontWeight = ui::FontWeight::bold, .color = color})}),
              ui::SizedBox(8.0),
              ui::Box({.child = ui::Text(std::to_string(count),
                                         {.style = styles.labelSmall.merge({.color = color})}),
                       .color = color.withOpacity(0.15),
                       .radius = 10,
                       .padding = {8, 2, 8, 2}})}}));
}

// Starts 28 from the left against the section heading's 16, so that a group reads as part of its
// section.
ui::WidgetPtr subHeader(ui::BuildContext& context, std::string group, std::size_t count) {
  const auto& theme = ui::Theme::of(context);
  return ui::Padding(
      {28, 8, 16, 2},
      ui::Row(ui::FlexArgs{
          .children = {ui::Icon({.name = "subdirectory_arrow_right", .size = 16.0}),
                       ui::SizedBox(6.0), ui::Text(std::move(group)), ui::SizedBox(6.0),
                       ui::Text("(" + std::to_string(count) + ")",
                                {.style = theme.textTheme.bodySmall.merge(
                                     {.color = theme.colorScheme.primary.withOpacity(0.7)})})}}));
}

// The foreign servers: the ungrouped ones first, then each group by its name in character-code
// order.
void appendForeign(ui::Widgets& rows, ui::BuildContext& context,
                   const std::vector<const Server*>& servers, const ServerGroups& groups,
                   const Marks& marks) {
  // No foreign servers means no heading either, rather than one that counts 0.
  if (servers.empty()) return;
  std::vector<const Server*> ungrouped;
  // The map does the sorting. It compares character codes, so capitals come before small letters
  // and "Beta" stands above "alpha". Within a group the servers keep their stored order.
  std::map<std::string, std::vector<const Server*>> grouped;
  for (const Server* server : servers) {
    auto entry = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == server->id(); });
    // Trimming puts " Beta " and "Beta" in one group. A name of blanks becomes empty and counts as
    // no group, just like a server without an entry.
    std::string group = entry == groups.end() ? "" : std::string(trimText(entry->second));
    (group.empty() ? ungrouped : grouped[group]).push_back(server);
  }
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  // The count covers the section as a whole, grouped and ungrouped together.
  rows.push_back(sectionHeader(context, t.serversForeignSection(), servers.size(),
                               ui::Theme::of(context).colorScheme.primary));
  appendTiles(rows, context, ungrouped, marks);
  for (const auto& [group, members] : grouped) {
    rows.push_back(subHeader(context, group, members.size()));
    appendTiles(rows, context, members, marks);
  }
}

ui::WidgetPtr emptyState(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& styles = ui::Theme::of(context).textTheme;
  return ui::Center(ui::Column(
      {.children = {ui::Icon({.name = "dns", .size = 64.0}), ui::SizedBox(std::nullopt, 12.0),
                    ui::Text(t.serversEmpty(), {.style = styles.titleMedium}),
                    ui::SizedBox(std::nullopt, 4.0),
                    ui::Text(t.serversEmptyHint(), {.textAlign = ui::TextAlign::center})},
       .mainAxisAlignment = ui::MainAxisAlignment::center,
       .mainAxisSize = ui::MainAxisSize::min}));
}

class ServerList : public ui::ConsumerWidget {
 public:
  // Watches everything the rows depend on, so a change to the servers, the groups or an id list
  // builds the page again.
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& servers = ref.watch(serversProvider);
    const auto& russian = ref.watch(ruServerIdsProvider);
    const auto& groups = ref.watch(serverGroupsProvider);
    Marks marks{ref.watch(managedServerIdsProvider), ref.watch(myServerIdsProvider)};
    ui::WidgetPtr body;
    if (servers.empty()) {
      body = emptyState(context);
    } else {
      // Holds pointers into the watched list instead of copies; they are used up in this build. A
      // server not listed as Russian counts as foreign, and both parts keep the stored order.
      std::vector<const Server*> foreign, domestic;
      for (const auto& server : servers) {
        (contains(russian, server.id()) ? domestic : foreign).push_back(&server);
      }
      ui::Widgets rows;
      appendForeign(rows, context, foreign, groups, marks);
      if (!domestic.empty()) {
        rows.push_back(
            sectionHeader(context, t.serversRussianSection(), domestic.size(), kRussianColor));
        appendTiles(rows, context, domestic, marks);
      }
      body = ui::ListViewOf(std::move(rows), {0, 0, 0, kBelowLastRow});
    }
    // Holds the context as a SafeContext, because the button is pressed after this build has
    // returned.
    auto add = [owner = ui::SafeContext(context)] { owner.push("/servers/add"); };
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(t.servers())}),
         .body = std::move(body),
         .floatingActionButton = ui::FloatingActionButton({.onPressed = add,
                                                           .child = ui::Text(t.serversAddButton()),
                                                           .icon = ui::Icon({.name = "add"}),
                                                           .autofocus = true,
                                                           .key = ui::Key("add-server")}),
         .key = ui::Key("page:/servers")});
  }
};

}  // namespace

ui::WidgetPtr ServerListScreen() { return std::make_shared<ServerList>(); }

}  // namespace app
