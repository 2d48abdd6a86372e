#pragma once

// The VPN side's entries: the controller, the live tunnel state and the flags the screens set
// around a connect.

#include <memory>

#include "app/core/vpn/server_choice.h"
#include "app/core/vpn/vpn_controller.h"
#include "app/core/vpn/vpn_rotation.h"
#include "app/core/vpn/vpn_state.h"
#include "ui/state/provider.h"
#include "ui/state/state_provider.h"
#include "ui/state/stream_provider.h"

namespace app {

// Automatic server choice plugs in here; without it only fixed and direct selections connect.
inline const auto serverChoiceProvider = ui::Provider<std::shared_ptr<ServerChoice>>(
    [](ui::Ref&) -> std::shared_ptr<ServerChoice> { return nullptr; });

inline const auto vpnControllerProvider = ui::Provider<std::shared_ptr<VpnController>>(
    [](ui::Ref& ref) { return std::make_shared<VpnController>(ref); });

inline const auto vpnRotationProvider = ui::Provider<std::shared_ptr<VpnRotation>>(
    [](ui::Ref& ref) { return std::make_shared<VpnRotation>(ref); });

// No value until the first state arrives. While boot VPN is on, a tunnel seen up makes the boot
// profile's slot the tunnel's owner before the state is published.
extern const ui::StreamProvider<VpnState> vpnStatusProvider;

// A connect or disconnect started from a screen is running.
inline const auto vpnBusyProvider = ui::StateProvider<bool>([](ui::Ref&) { return false; });
// The auto-connect of the app's start is running, and whether it brought the tunnel up.
inline const auto vpnStartupAutoconnectPendingProvider =
    ui::StateProvider<bool>([](ui::Ref&) { return false; });
inline const auto vpnStartupAutoconnectSucceededProvider =
    ui::StateProvider<bool>([](ui::Ref&) { return false; });

}  // namespace app
