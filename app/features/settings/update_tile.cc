/*
 * Shows the running version, checks for a newer one on a tap and offers to install what it found.
 * The version is loaded once when the tile is created; a check then moves through checking_,
 * message_ and found_, and build() derives the whole tile from these fields. A successful find
 * adds the install button, which hands the found update to the start function from the provider.
 */
#include "app/features/settings/update_tile.h"

#include <memory>
#include <optional>
#include <string>

#include "app/core/network/update_service.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/home/widgets/notice_cards.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Texts = AppLocalizations;

class Update : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class UpdateState : public ui::ConsumerState<Update> {
 public:
  // The tile is drawn without waiting for the version, so the first builds may have no subtitle.
  void initState() override { ui::spawn(loadVersion()); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    std::string subtitle;
    if (version_) subtitle = t.updateCurrent(version_->name, version_->code);
    // The outcome goes on its own line below the version, as in "Current: 2.2.77 (2673)" followed
    // by the message. The line break is left out while no version is known.
    if (message_) subtitle += (subtitle.empty() ? "" : "\n") + *message_;
    ui::Widgets rows{ui::ListTile(
        {.leading = ui::Icon({.name = "system_update"}),
         .title = ui::Text(t.checkUpdates()),
         .subtitle = subtitle.empty() ? nullptr : ui::Text(subtitle),
         .trailing =
             checking_ ? ui::SizedBox(18.0, 18.0, ui::CircularProgressIndicator({.strokeWidth = 2}))
                       : ui::Icon({.name = "refresh"}),
         .onTap = [this] { check(); },
         .key = ui::Key("settings-update")})};
    // The button exists just as long as found_ holds a value, and install() relies on that when it
    // dereferences it.
    if (found_) {
      rows.push_back(
          ui::Padding({16, 0, 16, 8},
                      ui::FilledButton({.onPressed = [this] { install(); },
                                        .child = ui::Text(t.downloadInstall(found_->versionName)),
                                        .icon = ui::Icon({.name = "download"}),
                                        .autofocus = true,
                                        .key = ui::Key("settings-update-install")})));
    }
    return ui::Column(ui::FlexArgs{.children = std::move(rows),
                                   .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                   .mainAxisSize = ui::MainAxisSize::min});
  }

 private:
  ui::Task<void> loadVersion() {
    auto version = co_await ref().read(vpnPlatformChannelProvider)->appVersion();
    setState([&] { version_ = version; });
  }

  void check() {
    // The tile stays tappable during a check, so further taps are dropped here and two checks
    // cannot overlap.
    if (checking_) return;
    // Dropping the previous result first takes the old install button away while its offer is
    // being checked again.
    setState([this] {
      checking_ = true;
      message_.reset();
      found_.reset();
    });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Read for each check, so a switch of the beta channel counts from the next tap on.
      const bool beta = ref().read(routingRepositoryProvider)->isBetaChannel();
      UpdateService service(*ref().read(httpClientProvider), ref().read(updateSiteProvider));
      auto latest = co_await service.fetchLatest(beta);
      const auto& t = c.texts<Texts>();
      const std::string running = version_ ? version_->name : "";
      // The end of the spinner and the result go into one setState, so no build falls between
      // them.
      setState([&] {
        checking_ = false;
        // An empty result means that the check itself failed, which must not be reported as being
        // up to date.
        if (!latest) {
          message_ = t.updateCheckFailed();
        } else if (isNewerVersion(latest->versionName, running)) {
          // Kept for install(); the message adds the beta tag when the offer comes from that
          // channel.
          found_ = latest;
          message_ = t.updateAvailable(latest->versionName +
                                       (latest->isBeta ? " (" + t.betaTag() + ")" : ""));
        } else {
          message_ = t.updateUpToDate();
        }
      });
    });
  }

  void install() {
    // Copies the update at the moment of the tap, since a later check resets found_ while the
    // installation may still be running.
    ui::spawnFor(*this, [this, info = *found_](ui::SafeContext c) -> ui::Task<void> {
      auto start = ref().read(startLinuxUpdateProvider);
      co_await start(c, info);
    });
  }

  std::optional<AppVersion> version_;
  bool checking_ = false;
  std::optional<std::string> message_;
  std::optional<UpdateInfo> found_;
};

std::unique_ptr<ui::StateBase> Update::createState() const {
  return std::make_unique<UpdateState>();
}

}  // namespace

ui::WidgetPtr UpdateTile() { return std::make_shared<Update>(); }

}  // namespace app
