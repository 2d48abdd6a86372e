/*
 * Offers a button for a running tunnel of this account: a tap repairs the connection, a long press
 * moves to another server. Both actions run as tasks bound to the widget's state and report
 * through the message bar. A busy flag local to the state blocks both while a repair runs.
 */
#include "app/features/home/widgets/refresh_button.h"

#include "app/features/home/user_connect.h"
#include "app/features/home/widgets/tunnel_ownership.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/routing_quick_controls.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

class Refresh : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RefreshState : public ui::ConsumerState<Refresh> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    auto& ref = this->ref();
    const bool connected = rawStatus(ref) == VpnState::connected;
    // A repair takes the tunnel down for a while, so the button can vanish during its own run. The
    // state, and busy_ with it, remains as long as the widget stays in the tree.
    if (ref.watch(serversProvider).empty() || !connected || ownedByOtherSlot(ref)) {
      return ui::SizedBox(0.0, 0.0);
    }
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    auto button = ui::TonalButton(
        {.onPressed = busy_ ? std::function<void()>() : [this] { repair(); },
         .child = ui::Text(texts.wcRefresh()),
         .icon = busy_ ? ui::CircularProgressIndicator({.size = 18.0, .strokeWidth = 2.0})
                       : ui::Icon({.name = "refresh"}),
         .key = ui::Key("home-refresh")});
    // Without the gesture detector a long press does nothing during a repair.
    if (busy_) return button;
    return ui::GestureDetector(
        {.child = button, .onLongPressStart = [this](ui::Offset) { changeServer(); }});
  }

 private:
  void repair() {
    setState([this] { busy_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Run to its end even if this widget goes away, since repairAsUser must still lower the
      // shared busy flag.
      auto repair = ui::runToEnd(repairAsUser(ref().container()));
      bool repaired = co_await std::move(repair);
      setState([this] { busy_ = false; });
      const auto& texts = c.texts<AppLocalizations>();
      // False covers both a repair that threw and one that found nothing to do.
      tell(c, repaired ? texts.homeRepairing() : texts.homeRepairFailed());
    });
  }

  void changeServer() {
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      tell(c, c.texts<AppLocalizations>().homeSearchingServer());
      auto rotated = rotateDefaultServer(ref().container());
      std::string text = co_await std::move(rotated);
      // Takes the searching message down before the result is shown in its place.
      hideTold(c);
      tell(c, std::move(text));
    });
  }

  bool busy_ = false;
};

std::unique_ptr<ui::StateBase> Refresh::createState() const {
  return std::make_unique<RefreshState>();
}

}  // namespace

ui::WidgetPtr RefreshButton() { return std::make_shared<Refresh>(); }

}  // namespace app
