#include "app/route_placeholder.h"

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Keeps the title as a function, not a string, because the texts are known only once there is a
// build context.
class Placeholder : public ui::StatelessWidget {
 public:
  Placeholder(std::string path, std::function<std::string(const AppLocalizations&)> title)
      : path_(std::move(path)), title_(std::move(title)) {}
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto* texts = ui::Localizations::of<AppLocalizations>(context);
    // The key tells such pages apart by route: path "/files" gives "page:/files".
    return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(title_(*texts))}),
                         .body = ui::SizedBox(),
                         .key = ui::Key("page:" + path_)});
  }

 private:
  std::string path_;
  std::function<std::string(const AppLocalizations&)> title_;
};

}  // namespace

ui::WidgetPtr RoutePlaceholder(std::string path,
                               std::function<std::string(const AppLocalizations&)> title) {
  return std::make_shared<Placeholder>(std::move(path), std::move(title));
}

}  // namespace app
