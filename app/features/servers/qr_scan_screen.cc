#include "app/features/servers/qr_scan_screen.h"

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class QrScan : public ui::StatelessWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(texts.serversQrTitle())}),
         .body = ui::Center(ui::Padding(
             ui::EdgeInsets::all(24),
             ui::Text(texts.serversQrUnsupported(), {.textAlign = ui::TextAlign::center})))});
  }
};

}  // namespace

ui::WidgetPtr QrScanScreen() { return std::make_shared<QrScan>(); }

}  // namespace app
