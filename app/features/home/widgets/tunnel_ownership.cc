/*
 * Answers two questions for widgets during their build, where watching the providers makes a later
 * change rebuild them.
 */
#include "app/features/home/widgets/tunnel_ownership.h"

#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_providers.h"

namespace app {

std::optional<VpnState> rawStatus(ui::WidgetRef& ref) {
  const auto& status = ref.watch(vpnStatusProvider);
  if (const VpnState* state = status.valueOrNull()) return *state;
  return std::nullopt;
}

bool ownedByOtherSlot(ui::WidgetRef& ref) {
  const std::string& active = ref.watch(activeSlotIdProvider);
  auto owner = ref.read(routingRepositoryProvider)->getVpnOwnerSlot();
  // Without a recorded owner this is false, so callers don't hide their content.
  return owner && *owner != active;
}

}  // namespace app
