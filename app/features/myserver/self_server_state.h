#pragma once

// What the own server controllers publish for the screens: run state, the last failure, the
// external address and the router's answer.

#include <exception>
#include <optional>
#include <string>

#include "app/features/myserver/self_server_params.h"
#include "app/features/myserver/upnp_types.h"

namespace app {

enum class SelfServerRunState { stopped, starting, running, stopping, failed };

enum class SelfServerError { noHelper, portBusy, startFailed, keygenFailed, natConflict };

template <class Params>
struct OwnServerState {
  Params params;
  SelfServerRunState run = SelfServerRunState::stopped;
  std::optional<SelfServerError> error;
  std::optional<std::string> externalHost;
  UpnpResult upnp{.error = kUpnpNotTried};
  bool busy = false;

  friend bool operator==(const OwnServerState&, const OwnServerState&) = default;
};

using SelfServerState = OwnServerState<SelfServerParams>;
using SelfServerWgState = OwnServerState<SelfServerWgParams>;

// The router's external address, else the known host, is private or carrier-grade NAT.
bool behindCgnat(const SelfServerState& state);

// A failed start as the screens tell it: the daemon's code, or startFailed for anything else.
// Only the WireGuard server knows "nat_conflict".
SelfServerError startErrorOf(std::exception_ptr error, bool wireGuard);

}  // namespace app
