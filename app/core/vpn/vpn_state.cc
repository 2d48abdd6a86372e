/*
 * Turns a VPN state into a fixed lower-case name and back, so a state written with one function
 * reads back the same with the other.
 */
#include "app/core/vpn/vpn_state.h"

namespace app {

VpnState vpnStateFromText(std::string_view text) {
  if (text == "connecting") return VpnState::connecting;
  if (text == "connected") return VpnState::connected;
  if (text == "paused") return VpnState::paused;
  if (text == "error") return VpnState::error;
  return VpnState::disconnected;
}

std::string_view vpnStateName(VpnState state) {
  switch (state) {
    case VpnState::connecting:
      return "connecting";
    case VpnState::connected:
      return "connected";
    case VpnState::paused:
      return "paused";
    case VpnState::error:
      return "error";
    case VpnState::disconnected:
      // No default case, so compilers can warn when a new state lacks a name.
      break;
  }
  return "disconnected";
}

}  // namespace app
