#pragma once

// What the home screen's run-time helpers share: the app's container and the screen's life.
// Their coroutines belong to the screen: once it leaves the tree they never run again.

#include <optional>

#include "app/core/vpn/vpn_state.h"
#include "ui/loop/task.h"

namespace ui {
class ProviderContainer;
}

namespace app {

struct HomeRunScope {
  ui::ProviderContainer* container = nullptr;
  ui::AliveFlag alive;

  bool mounted() const { return alive && *alive; }
};

// The tunnel's state as last reported; none before the first report.
std::optional<VpnState> vpnStatusNow(ui::ProviderContainer& container);

// Connected, connecting or paused.
bool vpnIsUp(std::optional<VpnState> state);

}  // namespace app
