/*
 * Reads the tunnel's last reported state from the container and sorts states into up and not up;
 * an absent state equals none of the three, so it is not up.
 */
#include "app/features/home/home_run_scope.h"

#include "app/features/providers/vpn_providers.h"
#include "ui/state/provider_container.h"

namespace app {

std::optional<VpnState> vpnStatusNow(ui::ProviderContainer& container) {
  const ui::AsyncValue<VpnState> status = container.read(vpnStatusProvider);
  if (const VpnState* state = status.valueOrNull()) return *state;
  return std::nullopt;
}

bool vpnIsUp(std::optional<VpnState> state) {
  return state == VpnState::connected || state == VpnState::connecting || state == VpnState::paused;
}

}  // namespace app
