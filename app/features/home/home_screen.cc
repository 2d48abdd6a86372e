#include "app/features/home/home_screen.h"

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class Home : public ui::StatelessWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto* texts = ui::Localizations::of<AppLocalizations>(context);
    return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(texts->navHome())}),
                         .body = ui::SizedBox(),
                         .key = ui::Key("page:/")});
  }
};

}  // namespace

ui::WidgetPtr HomeScreen() { return std::make_shared<Home>(); }

}  // namespace app
