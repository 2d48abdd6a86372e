/*
 * Builds the shared rows of the settings screen as plain functions without state of their own.
 * Headers and route rows take pointers to text methods and resolve them inside a Builder, so they
 * need no context from the caller; switches and radio rows get finished strings. Values come in as
 * arguments and changes go out through callbacks, so a row shows a new value once its caller
 * builds it again.
 */
#include "app/features/settings/settings_tiles.h"

#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

ui::WidgetPtr sectionHeader(SettingsText title) {
  return ui::make<ui::Builder>([title](ui::BuildContext& context) {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    return ui::Padding(
        {16, 20, 16, 4},
        ui::Text((t.*title)(), {.style = ui::TextStyle{.fontWeight = ui::FontWeight::bold},
                                .textAlign = ui::TextAlign::start}));
  });
}

// The change runs as a task bound to the page. The callback fires long after the build, so it
// captures a SafeContext by value and not the BuildContext reference.
ui::WidgetPtr settingSwitch(ui::BuildContext& context, std::string title, std::string subtitle,
                            std::string icon, bool value, std::string key, SwitchChange change) {
  return ui::SwitchListTile(
      {.title = ui::Text(std::move(title)),
       .subtitle = ui::Text(std::move(subtitle)),
       .secondary = ui::Icon({.name = std::move(icon)}),
       .value = value,
       .onChanged =
           [page = ui::SafeContext(context), change](bool on) {
             ui::spawnFor(page, [change, on](ui::SafeContext c) { return change(c, on); });
           },
       .key = ui::Key(std::move(key))});
}

// The key is derived from the route, "/logs" giving "settings:/logs", so two tiles on one screen
// must not share a route.
ui::WidgetPtr routeTile(std::string icon, SettingsText title, SettingsText subtitle,
                        std::string route) {
  return ui::make<ui::Builder>([icon, title, subtitle, route](ui::BuildContext& context) {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    return ui::ListTile({.leading = ui::Icon({.name = icon}),
                         .title = ui::Text((t.*title)()),
                         .subtitle = ui::Text((t.*subtitle)()),
                         .trailing = ui::Icon({.name = "chevron_right"}),
                         .onTap = [page = ui::SafeContext(context), route] { page.push(route); },
                         .key = ui::Key("settings:" + route)});
  });
}

// The radio and the rest of the row run the same choice. The radio's copy of choose must be made
// before the move into onTap: initializers run in the order written, and swapping them would hand
// the radio a moved-from function. An empty description leaves the subtitle out.
ui::WidgetPtr radioRow(bool selected, std::string label, std::string description,
                       std::function<void()> choose, ui::Key key) {
  return ui::ListTile({.leading = ui::Radio({.selected = selected, .onSelected = choose}),
                       .title = ui::Text(std::move(label)),
                       .subtitle = description.empty() ? nullptr : ui::Text(std::move(description)),
                       .onTap = std::move(choose),
                       .selected = selected,
                       .autofocus = selected,
                       .key = std::move(key)});
}

// The minimum main size keeps a short sheet as tall as its rows instead of filling the height
// offered.
ui::WidgetPtr sheetColumn(ui::Widgets rows) {
  return ui::SingleChildScrollView(
      {.child = ui::Column(ui::FlexArgs{.children = std::move(rows),
                                        .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                        .mainAxisSize = ui::MainAxisSize::min}),
       .padding = {0, 0, 0, 16}});
}

}  // namespace app
