#include "app/features/myserver/self_server_state.h"

#include "app/features/myserver/upnp_client.h"
#include "ui/channels/channel_errors.h"

namespace app {

bool behindCgnat(const SelfServerState& state) {
  const std::string address = state.upnp.externalIp.value_or(state.externalHost.value_or(""));
  return !address.empty() && isPrivateOrCgnat(address);
}

SelfServerError startErrorOf(std::exception_ptr error, bool wireGuard) {
  try {
    std::rethrow_exception(error);
  } catch (const ui::PlatformException& e) {
    if (e.code == "no_helper") return SelfServerError::noHelper;
    if (e.code == "port_busy") return SelfServerError::portBusy;
    if (wireGuard && e.code == "nat_conflict") return SelfServerError::natConflict;
  } catch (...) {
  }
  return SelfServerError::startFailed;
}

}  // namespace app
