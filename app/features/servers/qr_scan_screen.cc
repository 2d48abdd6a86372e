/*
 * Starts one scan when the page is created and closes the page with the scanned text as its
 * result. initState decides the course: with a scanner it launches the task, without one it leaves
 * scanner_ null, and build then shows the unsupported text.
 */
#include "app/features/servers/qr_scan_screen.h"

#include "app/features/servers/qr_scanner.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class QrScan : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class QrScanState : public ui::ConsumerState<QrScan> {
 public:
  void initState() override {
    scanner_ = ref().read(qrScannerProvider);
    if (!scanner_) return;
    // The closure holds its own shared pointer, so the scanner stays alive for it independently of
    // this state object.
    ui::spawnFor(*this, [scanner = scanner_](ui::SafeContext c) -> ui::Task<void> {
      auto scanning = scanner->scan();
      auto text = co_await std::move(scanning);
      c.pop(std::move(text));
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    // While a scan is running the body stays an empty box.
    ui::WidgetPtr body = ui::SizedBox();
    if (!scanner_) {
      body = ui::Center(ui::Padding(
          ui::EdgeInsets::all(24),
          ui::Text(texts.serversQrUnsupported(), {.textAlign = ui::TextAlign::center})));
    }
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(texts.serversQrTitle())}), .body = body});
  }

 private:
  std::shared_ptr<QrScanner> scanner_;
};

std::unique_ptr<ui::StateBase> QrScan::createState() const {
  return std::make_unique<QrScanState>();
}

}  // namespace

ui::WidgetPtr QrScanScreen() { return std::make_shared<QrScan>(); }

}  // namespace app
