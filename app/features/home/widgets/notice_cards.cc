/*
 * Provides two cards for the home screen, each fed by a watched provider and collapsing to an
 * empty box when there is nothing to show. The notice card is stateless and follows its provider
 * alone. The update banner also keeps a dismissed flag in its state, and its button launches the
 * update through a provider, so that the action can be replaced without touching the widget.
 */
#include "app/features/home/widgets/notice_cards.h"

#include "app/features/providers/providers.h"
#include "app/features/update/linux_update_dialog.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

// Hands out the function itself; nothing starts until the banner calls it.
const ui::Provider<StartLinuxUpdate> startLinuxUpdateProvider([](ui::Ref&) -> StartLinuxUpdate {
  return startLinuxUpdate;
});

namespace {

ui::WidgetPtr hidden() { return ui::SizedBox(0.0, 0.0); }

class Notice : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& notice = ref.watch(systemMessageProvider);
    const SystemMessage* message = notice.valueOrNull();
    // No loaded value, as while loading, is treated like a message that asks not to be shown, so
    // neither takes up space.
    if (!message || !message->show()) return hidden();
    const auto& scheme = ui::Theme::of(context).colorScheme;
    // The bottom margin belongs to the card, so it disappears together with it.
    return ui::Padding(
        {0, 0, 0, 20},
        ui::ConstrainedBox(
            {.maxWidth = 360},
            ui::Box({.child = ui::Row(
                         {.children =
                              {ui::Icon({.name = "campaign", .color = scheme.onPrimaryContainer}),
                               ui::SizedBox(10.0, {}),
                               ui::Expanded(ui::Text(
                                   message->text,
                                   {.style = ui::TextStyle{.color = scheme.onPrimaryContainer}}))},
                          .crossAxisAlignment = ui::CrossAxisAlignment::start}),
                     .color = scheme.primaryContainer,
                     .radius = 14,
                     .padding = ui::EdgeInsets::symmetric(16, 12),
                     .key = ui::Key("home-system-message")})));
  }
};

class Banner : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class BannerState : public ui::ConsumerState<Banner> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    // Comes before the watch and does not look at the version: once closed, the banner stays
    // hidden in this state even if the check later reports another release.
    if (dismissed_) return hidden();
    const auto& check = ref().watch(updateCheckProvider);
    const UpdateCheck* value = check.valueOrNull();
    // An available update without its details is not shown, because the version text and the
    // update run both need them.
    if (!value || !value->available || !value->info) return hidden();
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    const auto& scheme = ui::Theme::of(context).colorScheme;
    // Copied because the button's callback runs after this build, when the provider may hold
    // another value.
    UpdateInfo info = *value->info;
    std::string version = info.versionName;
    // A beta gets its localized tag in brackets: version 2.4 with the tag "beta" reads "2.4
    // (beta)".
    if (info.isBeta) version += " (" + texts.betaTag() + ")";
    auto update = [this, info] {
      // Ties the run to this state, and gives the updater a SafeContext instead of the context of
      // this build.
      ui::spawnFor(*this, [this, info](ui::SafeContext c) -> ui::Task<void> {
        // Looked up at the tap, so an override of the provider takes effect here.
        auto start = ref().read(startLinuxUpdateProvider);
        auto started = start(c, info);
        co_await std::move(started);
      });
    };
    return ui::Padding(
        {16, 0, 16, 12},
        ui::ConstrainedBox(
            {.maxWidth = 360},
            ui::Box({.child = ui::Row(ui::FlexArgs{
                         .children = {ui::Icon({.name = "system_update", .size = 20.0}),
                                      ui::SizedBox(10.0, {}),
                                      ui::Expanded(ui::Text(texts.updateAvailable(version))),
                                      ui::TextButton({.onPressed = update,
                                                      .child = ui::Text(texts.homeUpdateButton()),
                                                      .key = ui::Key("home-update")}),
                                      ui::IconButton(
                                          {.onPressed =
                                               [this] { setState([this] { dismissed_ = true; }); },
                                           .icon = ui::Icon({.name = "close", .size = 18.0}),
                                           .tooltip = texts.homeHide(),
                                           .key = ui::Key("home-update-hide")})}}),
                     .color = scheme.secondaryContainer,
                     .radius = 12,
                     .padding = ui::EdgeInsets::symmetric(12, 8),
                     .key = ui::Key("home-update-banner")})));
  }

 private:
  // Kept in memory alone, so a newly created state shows the banner again.
  bool dismissed_ = false;
};

std::unique_ptr<ui::StateBase> Banner::createState() const {
  return std::make_unique<BannerState>();
}

}  // namespace

ui::WidgetPtr SystemMessageCard() { return std::make_shared<Notice>(); }
ui::WidgetPtr UpdateBanner() { return std::make_shared<Banner>(); }

}  // namespace app
