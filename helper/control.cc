/*
 * Connects the boot-time VPN object to the shared tunnel and records which connection controls it.
 */
#include "control.h"

#include <mutex>

#include "paths.h"
#include "start_request.h"
#include "tunnel.h"

namespace {

std::mutex g_controlMu;
int g_controllerFd = -1;

constexpr auto kBootPeriod = std::chrono::milliseconds(5000);

}  // namespace

// A local static is constructed once even if several threads make the first call together.
skelvan::BootVpn& bootVpn() {
  static skelvan::BootVpn instance(
      kDataDir + "/boot/vpn-start",
      [](const std::string& text) {
        const StartReq req = parseStart(text);
        return Tunnel::shared().start(req.config, req.port, req.dns, req.splitMode, req.split,
                                      req.engine);
      },
      [] { Tunnel::shared().stop("системный контроллер VPN"); },
      [] { return Tunnel::shared().status(); },
      [](const std::string& text) { Tunnel::shared().appendLog("helper", text); }, kBootPeriod);
  return instance;
}

void claimControl(int fd) {
  std::lock_guard lock(g_controlMu);
  g_controllerFd = fd;
}

void releaseControl(int fd) {
  {
    std::lock_guard lock(g_controlMu);
    // A connection that lost control to a later claim closes without effect.
    if (g_controllerFd != fd) return;
    g_controllerFd = -1;
  }
  // Called after the mutex is released, so stopping the tunnel does not hold up a new claim.
  bootVpn().controllerClosed();
}
