/*
 * Shows the current choice of server or country on a button and lets the user change it in a
 * bottom sheet. A choice travels as one string: a server id, a group name behind
 * kGroupSelectionPrefix, or a fixed id such as "__auto_all__". build() turns it into the button's
 * label; a press runs openPicker(), where sheet() and countryTiles() lay out the rows, and a
 * tapped row closes the sheet with its string, which then goes to onSelected. The picker keeps no
 * selection of its own: selectedId comes in with the arguments, which the button's callback and
 * the open sheet share.
 */
#include "app/features/routing/server_picker.h"

#include <algorithm>
#include <map>

#include "app/core/storage/text_case.h"
#include "app/core/util/text.h"
#include "app/core/vpn/server_selection.h"
#include "app/features/routing/routing_colors.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Close = ui::Close<std::string>;
using Servers = std::vector<const Server*>;

// What the sheet's rows need besides the picker's own parameters.
struct SheetLook {
  // The references hold only while the sheet is being built, so row callbacks must copy what they
  // need, as they do with close, and never capture the look itself.
  const AppLocalizations& texts;
  const ui::ThemeData& theme;
  ui::Color accent;
  Close close;
};

bool byName(const Server* a, const Server* b) {
  return lowerCase(a->name()) < lowerCase(b->name());
}

// Stable, so servers whose names differ only in case keep the order of the server list.
void sortByName(Servers& servers) { std::stable_sort(servers.begin(), servers.end(), byName); }

// A WireGuard server counts as personal unless its id starts with "managed-".
bool isPersonalHub(const Server& server) {
  return server.as<WireGuardServer>() && !server.id().starts_with("managed-");
}

ui::WidgetPtr groupHeader(const std::string& label, const ui::ThemeData& theme) {
  return ui::Padding(ui::EdgeInsets{16, 12, 16, 4},
                     ui::Text(label, {.style = ui::TextStyle{.fontWeight = ui::FontWeight::bold,
                                                             .color = theme.colorScheme.primary}}));
}

ui::WidgetPtr radioMark(bool selected, const std::string& value, const SheetLook& look) {
  // The callback runs long after the look is gone, hence the copies of close and value.
  return ui::Radio(
      {.selected = selected, .onSelected = [close = look.close, value] { close(value); }});
}

ui::WidgetPtr noInternet(const SheetLook& look) {
  return ui::Text(look.texts.routingNoInternetFromNetwork(),
                  {.style = ui::TextStyle{.fontSize = 11.0, .color = kNoInternetRed}});
}

// A tap on the radio mark and a tap on the row both close the sheet with the same value. The
// selected row asks for the focus, so the sheet opens with it focused.
ui::WidgetPtr choiceTile(const std::string& value, ui::WidgetPtr title, ui::WidgetPtr subtitle,
                         const ServerPickerArgs& args, const SheetLook& look) {
  bool selected = args.selectedId == value;
  return ui::ListTile({.leading = radioMark(selected, value, look),
                       .title = std::move(title),
                       .subtitle = std::move(subtitle),
                       .onTap = [close = look.close, value] { close(value); },
                       .autofocus = selected,
                       .key = ui::Key::of(value)});
}

ui::WidgetPtr fixedChoice(const std::string& value, std::string title, std::string subtitle,
                          std::optional<ui::Color> titleColor, const ServerPickerArgs& args,
                          const SheetLook& look) {
  return choiceTile(value,
                    ui::Text(std::move(title), {.style = ui::TextStyle{.color = titleColor}}),
                    ui::Text(std::move(subtitle)), args, look);
}

// One server as a row. Being dead outranks being a personal hub, which outranks being Russian: a
// dead hub is grey with the no-internet line, and its amber line is dropped.
ui::WidgetPtr serverTile(const Server& server, const ServerPickerArgs& args,
                         const SheetLook& look) {
  bool dead = args.deadIds.contains(server.id());
  bool selected = args.selectedId == server.id();
  bool hub = isPersonalHub(server);
  std::optional<ui::Color> color;
  if (dead) {
    color = kDeadServerGrey;
  } else if (hub) {
    color = kPersonalHubAmber;
  } else if (args.ruServerIds.contains(server.id())) {
    color = kRussianBlue;
  }
  // Stays null for a live server that is no hub, which gives a row without a second line.
  ui::WidgetPtr subtitle;
  if (dead) {
    subtitle = noInternet(look);
  } else if (hub) {
    subtitle = ui::Text(look.texts.routingLegacyWgCenter(),
                        {.style = ui::TextStyle{.fontSize = 11.0, .color = kPersonalHubAmber}});
  }
  return ui::ListTile({.leading = radioMark(selected, server.id(), look),
                       .title = ui::Text(server.name(), {.style = ui::TextStyle{.color = color}}),
                       .subtitle = std::move(subtitle),
                       .onTap = [close = look.close, id = server.id()] { close(id); },
                       .dense = true,
                       .autofocus = selected,
                       .key = ui::Key::of(server.id())});
}

// The first entry for the id decides. The name is trimmed, so a group of blanks only comes out
// empty, just like a server without an entry, and the caller treats both as ungrouped.
std::string groupOf(const ServerGroups& groups, const std::string& id) {
  for (const auto& [serverId, group] : groups) {
    if (serverId == id) return std::string(trimText(group));
  }
  return {};
}

// Splits the servers into three lists that do not overlap and appends a section for each one that
// is to be shown. Foreign servers are split again: those with a group appear only as that group's
// single row, the others one by one.
void countryTiles(const ServerPickerArgs& args, const SheetLook& look, ui::Widgets& rows) {
  Servers foreign;
  Servers russian;
  Servers bypass;
  for (const Server& server : args.serverList) {
    // Bypass is tested first, so a server in both id sets is listed under bypass only. With
    // showBypassBlocking off it therefore has no row.
    if (args.bypassServerIds.contains(server.id())) {
      bypass.push_back(&server);
    } else if (args.ruServerIds.contains(server.id())) {
      russian.push_back(&server);
    } else {
      foreign.push_back(&server);
    }
  }
  sortByName(foreign);
  sortByName(russian);
  sortByName(bypass);

  Servers ungrouped;
  // Keyed by the lower-case name, so that the groups come in case-blind order.
  std::map<std::string, std::pair<std::string, Servers>> groups;
  for (const Server* server : foreign) {
    std::string group = groupOf(args.groups, server->id());
    if (group.empty()) {
      ungrouped.push_back(server);
    } else {
      // The name itself follows the lower-case form, so "NL" and "nl" stay two groups, next to
      // each other. The zero character sorts below any other and keeps a short name ahead of a
      // longer one: without it "us" would give "usus", which sorts after "usausa" from "usa".
      auto& [name, members] = groups[lowerCase(group) + '\0' + group];
      name = group;
      members.push_back(server);
    }
  }

  if (args.showServers && !ungrouped.empty()) {
    rows.push_back(groupHeader(look.texts.servers(), look.theme));
    for (const Server* server : ungrouped) rows.push_back(serverTile(*server, args, look));
  }
  // Groups do not depend on showServers: with it off, they are what remains of the foreign
  // servers.
  if (!groups.empty()) {
    rows.push_back(groupHeader(look.texts.routingCountries(), look.theme));
    for (const auto& [order, group] : groups) {
      const auto& [name, members] = group;
      // One live member is enough for the normal look. The list is never empty here, because a
      // group is created only together with its first member.
      bool allDead = std::ranges::all_of(
          members, [&](const Server* server) { return args.deadIds.contains(server->id()); });
      ui::Color color = allDead ? look.theme.colorScheme.onSurface.withOpacity(0.38) : look.accent;
      // The name goes into the value with its case and spelling kept, since label() later reads it
      // back out of the selected id. A dead group is greyed but can still be chosen.
      rows.push_back(choiceTile(
          std::string(kGroupSelectionPrefix) + name,
          ui::Text(name,
                   {.style = ui::TextStyle{.fontWeight = ui::FontWeight::bold, .color = color}}),
          allDead ? noInternet(look) : nullptr, args, look));
    }
  }
  if (args.showServers && !russian.empty()) {
    rows.push_back(groupHeader(look.texts.routingRussianServers(), look.theme));
    for (const Server* server : russian) rows.push_back(serverTile(*server, args, look));
  }
  if (args.showBypassBlocking && !bypass.empty()) {
    rows.push_back(groupHeader(look.texts.routingBypassBlocking(), look.theme));
    for (const Server* server : bypass) rows.push_back(serverTile(*server, args, look));
  }
}

// The title and the five fixed choices come first and do not depend on the server list, so an
// empty list still leaves something to pick. The two automatic ids spelled out here must match
// those in label().
ui::WidgetPtr sheet(const ServerPickerArgs& args, const SheetLook& look) {
  const auto& t = look.texts;
  ui::Widgets rows{
      ui::Padding(ui::EdgeInsets{16, 16, 16, 8},
                  ui::Text(t.routingCountrySelectionTitle(),
                           {.style = ui::TextStyle{.fontWeight = ui::FontWeight::bold}})),
      fixedChoice(std::string(kDirectSelection), t.routingBypassVpn(), t.routingBypassVpnSubtitle(),
                  std::nullopt, args, look),
      fixedChoice("__auto_all__", t.routingAutoAll(), t.routingAutoAllSubtitle(), std::nullopt,
                  args, look),
      fixedChoice(std::string(kAutoForeignSelection), t.routingAutoForeign(),
                  t.routingAutoForeignSubtitle(), std::nullopt, args, look),
      fixedChoice("__auto_ru__", t.routingAutoRussian(), t.routingAutoRussianSubtitle(),
                  kRussianBlue, args, look)};
  countryTiles(args, look, rows);
  // Every row is built, so that the selected one can take the focus wherever it is.
  return ui::SingleChildScrollView(
      {.child = ui::Column({.children = std::move(rows),
                            .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                            .mainAxisSize = ui::MainAxisSize::min}),
       .key = ui::Key("server-picker-sheet")});
}

}  // namespace

// The base class is initialised before args_, so the key is read before the arguments are moved
// from.
ServerPicker::ServerPicker(ServerPickerArgs args)
    : ui::StatelessWidget(args.key),
      args_(std::make_shared<const ServerPickerArgs>(std::move(args))) {}

// Text for the button. Special ids are tested before the server list is searched. An id that
// matches nothing, such as that of a server since removed, gives the invitation to select a
// country.
std::string ServerPicker::label(const ServerPickerArgs& args, const AppLocalizations& texts) {
  const auto& selected = args.selectedId;
  if (selected == kDirectSelection) return texts.routingBypassVpn();
  // The dereference relies on the check just before it: only an id recognised as a group is asked
  // for its name.
  if (isGroupServerId(selected)) return *groupOfServerId(selected);
  if (isAutoServerId(selected)) {
    if (selected == "__auto_all__") return "Авто (все)";
    if (selected == "__auto_ru__") return "Авто (российские)";
    // Covers kAutoForeignSelection and whatever other id isAutoServerId() accepts.
    return "Авто (иностранные)";
  }
  for (const Server& server : args.serverList) {
    if (server.id() == selected) return server.name();
  }
  return texts.routingSelectCountry();
}

ui::WidgetPtr ServerPicker::build(ui::BuildContext& context) const {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  std::optional<ui::Color> accent = args_->accent;
  // Captures the shared arguments instead of this, so an open sheet keeps working when a rebuild
  // replaces the widget.
  auto open =
      ui::asyncCallback(context, [args = args_](ui::SafeContext c) { return openPicker(c, args); });
  return ui::OutlinedButton(
      {.onPressed = std::move(open),
       .child = ui::Row(
           {.children = {ui::Icon({.name = "dns", .size = 18.0, .color = accent}), ui::SizedBox(8),
                         ui::Flexible(ui::Text(label(*args_, texts),
                                               {.style = ui::TextStyle{.color = accent},
                                                .maxLines = 1,
                                                .ellipsis = true})),
                         ui::Icon({.name = "arrow_drop_down", .size = 20.0, .color = accent})},
            .mainAxisSize = ui::MainAxisSize::min}),
       .foreground = accent});
}

// Shows the sheet and hands on the result. The arguments are taken by value because a coroutine
// keeps its parameters until it ends, and they are needed again after the wait.
ui::Task<void> ServerPicker::openPicker(ui::SafeContext context,
                                        std::shared_ptr<const ServerPickerArgs> args) {
  auto picked = context.showModalBottomSheet<std::string>(
      [args](ui::BuildContext& sheetContext, const Close& close) {
        const auto& theme = ui::Theme::of(sheetContext);
        // Made anew each time the sheet is built, so it follows the theme and language of the
        // sheet's own context. Without an accent the theme's primary colour is used.
        SheetLook look{.texts = ui::Localizations::textsOf<AppLocalizations>(sheetContext),
                       .theme = theme,
                       .accent = args->accent.value_or(theme.colorScheme.primary),
                       .close = close};
        return sheet(*args, look);
      },
      {.maxHeightFraction = 0.9, .scrollControlled = true});
  std::optional<std::string> value = co_await std::move(picked);
  // No value means the sheet was closed without a choice, and onSelected is not called. Choosing
  // the row that is already selected does call it, since nothing compares the two.
  if (!value) co_return;
  co_await args->onSelected(*value);
}

ui::WidgetPtr PlaneSection(std::string title, ui::WidgetPtr picker,
                           std::optional<ui::Color> accent) {
  // The fallback colour needs a theme, which is known only once there is a context, hence the
  // builder. It may run more than once, so title and picker are copied out of the captures and not
  // moved.
  return ui::builder([title = std::move(title), picker = std::move(picker),
                      accent](ui::BuildContext& context) {
    ui::Color color = accent.value_or(ui::Theme::of(context).colorScheme.primary);
    return ui::ConstrainedBox(
        {.maxWidth = 360},
        ui::Column({.children = {ui::Text(title, {.style = ui::TextStyle{.fontWeight =
                                                                             ui::FontWeight::bold,
                                                                         .color = color}}),
                                 ui::SizedBox(std::nullopt, 8), picker},
                    .crossAxisAlignment = ui::CrossAxisAlignment::start,
                    .mainAxisSize = ui::MainAxisSize::min}));
  });
}

}  // namespace app
