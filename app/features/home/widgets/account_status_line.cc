/*
 * Builds a small centred line that names the account whose tunnel is running. The name comes from
 * the slot list when another slot owns the tunnel, and otherwise from the active account once
 * connected. When there is no name to give, the widget shrinks to an empty box, so the parent can
 * place it unconditionally.
 */
#include "app/features/home/widgets/account_status_line.h"

#include <vector>

#include "app/core/util/text.h"
#include "app/features/premium/account_slot.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Falls back to the id itself when no slot matches, so an owner missing from the list still gets a
// name.
std::string slotName(const std::vector<AccountSlot>& slots, const std::string& clientId) {
  for (const auto& slot : slots) {
    if (slot.clientId == clientId) return slot.display();
  }
  return clientId;
}

class Line : public ui::ConsumerWidget {
 public:
  Line(VpnState status, bool otherAccount, std::optional<std::string> ownerSlot)
      : status_(status), otherAccount_(otherAccount), ownerSlot_(std::move(ownerSlot)) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto slots = ref.watch(routingRepositoryProvider)->listAccountSlots();
    // With a single slot there is no other account to confuse it with.
    if (slots.size() < 2) return ui::SizedBox(0.0, 0.0);
    std::string name;
    // Checked before the status, so a foreign owner is named even when the status passed in is not
    // connected.
    if (otherAccount_ && ownerSlot_) {
      name = slotName(slots, *ownerSlot_);
    } else if (status_ == VpnState::connected) {
      const auto& account = ref.watch(activeAccountProvider);
      const auto* loaded = account.valueOrNull();
      // Both tests are needed: the first covers an account without a loaded value, the second a
      // loaded value that holds no account.
      if (loaded && *loaded) name = std::string(trimText((*loaded)->email));
      // A blank email trims to nothing, and the active slot's display name takes its place.
      if (name.empty()) name = slotName(slots, ref.watch(activeSlotIdProvider));
    }
    if (name.empty()) return ui::SizedBox(0.0, 0.0);
    const auto& theme = ui::Theme::of(context);
    auto style = theme.textTheme.bodyMedium;
    style.color = theme.colorScheme.onSurfaceVariant;
    const auto& texts = *ui::Localizations::of<AppLocalizations>(context);
    return ui::Padding({0, 4, 0, 0}, ui::Text(texts.homeConnectedAsAccount(name),
                                              {.style = style,
                                               .textAlign = ui::TextAlign::center,
                                               .key = ui::Key("home-account-line")}));
  }

 private:
  VpnState status_;
  bool otherAccount_;
  std::optional<std::string> ownerSlot_;
};

}  // namespace

ui::WidgetPtr AccountStatusLine(VpnState status, bool otherAccount,
                                std::optional<std::string> ownerSlot) {
  return std::make_shared<Line>(status, otherAccount, std::move(ownerSlot));
}

}  // namespace app
