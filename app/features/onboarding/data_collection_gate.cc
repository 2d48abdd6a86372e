/*
 * Shows a notice in place of the wrapped child until the repository records that it has been seen.
 * The gate's state reads that flag on its first build and keeps it in memory, so later builds do
 * not ask the repository again. The notice knows nothing of storage: it calls the callback it was
 * given, and the state answers by writing the flag first and rebuilding after. That rebuild puts
 * the child on screen.
 */
#include "app/features/onboarding/data_collection_gate.h"

#include <memory>
#include <optional>

#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "app/startup_services.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class Notice : public ui::ConsumerWidget {
 public:
  // The callback goes straight to the "got it" button. The notice does not close itself; it stays
  // up until its owner rebuilds without it.
  explicit Notice(std::function<void()> onAcknowledge) : onAcknowledge_(std::move(onAcknowledge)) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& scheme = ui::Theme::of(context).colorScheme;
    // Read during the build and captured by value below, so the press handler needs neither the
    // ref nor the context.
    auto browser = ref.read(externalBrowserProvider);
    ui::Color body = scheme.onSurface;
    // Keeps the red, green and blue bytes and replaces the alpha byte with 70%: 0.7 * 255 + 0.5
    // gives 179 (0xB3). The cast to 32 bits before the shift keeps the value unsigned when it
    // lands in the top byte.
    body.argb = (body.argb & 0x00FFFFFF) | (std::uint32_t(0.7 * 255 + 0.5) << 24);
    return ui::Scaffold(
        {.body = ui::Padding(
             {32, 0, 32, 0},
             ui::Column(ui::FlexArgs{
                 .children =
                     {ui::Spacer(3),
                      ui::Image({.location = "ico/icon_foreground.png",
                                 .width = 160.0,
                                 .height = 160.0,
                                 .error = ui::SizedBox(160.0, 160.0)}),
                      ui::Spacer(2),
                      ui::Text(t.miscDataNoticeTitle(),
                               {.style = ui::TextStyle{.fontSize = 22.0,
                                                       .fontWeight = ui::FontWeight::semiBold},
                                .textAlign = ui::TextAlign::center}),
                      ui::SizedBox(std::nullopt, 20.0),
                      ui::Text(t.miscDataNoticeBody(),
                               {.style = ui::TextStyle{.fontSize = 14.0, .color = body},
                                .textAlign = ui::TextAlign::center}),
                      ui::Spacer(3),
                      ui::Row(ui::FlexArgs{
                          .children =
                              {ui::TextButton(
                                   {.onPressed =
                                        [browser] { ui::spawn(browser->open(kDataCollectionUrl)); },
                                    .child = ui::Text(t.miscMore()),
                                    .key = ui::Key("notice-more")}),
                               ui::TextButton({.onPressed = onAcknowledge_,
                                               .child = ui::Text(t.miscGotIt()),
                                               .autofocus = true,
                                               .key = ui::Key("notice-got-it")})},
                          .mainAxisAlignment = ui::MainAxisAlignment::spaceBetween}),
                      ui::Spacer(1)}})),
         .background = ui::Color(0x00000000),
         .key = ui::Key("data-notice")});
  }

 private:
  std::function<void()> onAcknowledge_;
};

class Gate : public ui::ConsumerStatefulWidget {
 public:
  explicit Gate(ui::WidgetPtr child) : child(std::move(child)) {}
  // Defined below GateState, because make_unique needs the complete type.
  std::unique_ptr<ui::StateBase> createState() const override;
  ui::WidgetPtr child;
};

class GateState : public ui::ConsumerState<Gate> {
 public:
  ui::WidgetPtr build(ui::BuildContext&) override {
    // The flag is fetched once per state object; acknowledge() changes the cached copy itself, so
    // no second read is needed.
    if (!seen_) seen_ = ref().read(routingRepositoryProvider)->getDataNoticeSeen();
    if (*seen_) return widget().child;
    return DataCollectionNoticeScreen([this] { acknowledge(); });
  }

 private:
  // A failed write reaches the loop's error log and leaves the notice up.
  void acknowledge() {
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      // The write is awaited before the flag flips. If it throws, setState is never reached and
      // seen_ stays false, so the button can be pressed again.
      co_await ref().read(routingRepositoryProvider)->setDataNoticeSeen();
      setState([this] { seen_ = true; });
    });
  }

  // Empty until the first build, then false while the notice is due and true once the child may be
  // shown.
  std::optional<bool> seen_;
};

std::unique_ptr<ui::StateBase> Gate::createState() const { return std::make_unique<GateState>(); }

}  // namespace

ui::WidgetPtr DataCollectionGate(ui::WidgetPtr child) {
  return std::make_shared<Gate>(std::move(child));
}

ui::WidgetPtr DataCollectionNoticeScreen(std::function<void()> onAcknowledge) {
  return std::make_shared<Notice>(std::move(onAcknowledge));
}

}  // namespace app
