#include "app/features/settings/settings_screen.h"

#include <string>
#include <utility>
#include <vector>

#include "app/features/premium/account_menu_button.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/router.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class Settings : public ui::StatelessWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    auto opens = [&](std::string title, std::string subtitle, std::string route) {
      return ui::ListTile({.title = ui::Text(std::move(title)),
                           .subtitle = ui::Text(std::move(subtitle)),
                           .trailing = ui::Icon({.name = "chevron_right"}),
                           .onTap = [page = ui::SafeContext(context), route] { page.push(route); },
                           .key = ui::Key("settings:" + route)});
    };
    std::vector<ui::WidgetPtr> rows{
        opens(t.routes(), t.routesDesc(), "/routing"),
        opens(t.split(), t.splitDesc(), "/split-tunneling"),
        opens(t.servers(), t.serversDesc(), "/servers"),
    };
    return ui::Scaffold(
        {.appBar =
             ui::AppBar({.title = ui::Text(t.settingsTitle()), .actions = {AccountMenuButton()}}),
         .body = ui::SafeArea(ui::SingleChildScrollView(
             {.child =
                  ui::Column(ui::FlexArgs{.children = std::move(rows),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                          .mainAxisSize = ui::MainAxisSize::min})})),
         .key = ui::Key("page:/settings")});
  }
};

}  // namespace

ui::WidgetPtr SettingsScreen() { return std::make_shared<Settings>(); }

}  // namespace app
