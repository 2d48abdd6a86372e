#pragma once

// The one component that starts and stops the tunnel. It reads the settings, the servers and
// the channel through the container at the moment it needs them, and keeps only what a run of
// the app has to remember.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/vpn/server_choice.h"
#include "app/core/vpn/vpn_state.h"
#include "ui/loop/task.h"

namespace ui {
class Ref;
}

namespace app {

struct ConnectOptions {
  // Servers an automatic choice must not pick.
  ServerIdSet avoid;
  // Ask the service for a fresh configuration of the picked server first.
  bool freshConfig = false;
  // Choose inside this service group.
  std::optional<std::string> restrictGroup;
  // False for the app's own reconnects, which give way quietly to another account's tunnel.
  bool userInitiated = true;
};

class VpnController {
 public:
  // `ref` must stay mounted as long as the controller lives.
  explicit VpnController(ui::Ref& ref);
  VpnController(const VpnController&) = delete;
  VpnController& operator=(const VpnController&) = delete;

  // Returns once the program has accepted the start; the tunnel's state follows later.
  // Throws VpnOwnedByOtherAccount, VpnPermissionDenied, VpnNoServersInScope and the errors of
  // the "startVpn" call.
  ui::Task<void> connect(ConnectOptions options = {});
  ui::Task<void> disconnect();
  // Enabling connects first unless this slot's tunnel is up already.
  ui::Task<void> setBootVpnEnabled(bool enabled);
  // Restart a running tunnel so that changed settings take effect.
  ui::Task<void> reapplyIfActive();
  // The same with a fresh configuration of the server.
  ui::Task<void> repairIfActive();

  // The server in use, as far as the selection tells.
  std::optional<std::string> activeOutboundId();
  // Records the server an automatic choice gave.
  void setLastAuto(std::optional<std::string> serverId);

  const std::optional<std::string>& lastAutoResolvedId() const { return lastAutoResolvedId_; }
  // The alternatives wired to the probe inbounds of the last configuration built.
  const std::vector<std::string>& altProbeIds() const { return altProbeIds_; }
  // No connect was asked for in this run, or the last request was a disconnect.
  bool tunnelUnwanted() const { return tunnelUnwanted_; }
  // The user disconnected in this run and has not connected since.
  bool stoppedThisRun() const { return stoppedThisRun_; }

 private:
  struct Resolution;

  std::optional<VpnState> currentState();
  // Throws std::logic_error while no automatic choice is plugged in.
  std::shared_ptr<ServerChoice> choice();
  ui::Task<Resolution> resolveSelection(const std::optional<std::string>& selection,
                                        const std::vector<Server>& servers,
                                        const ConnectOptions& options);
  ui::Task<void> reprovision(const std::string& serverId);
  ui::Task<std::optional<std::string>> resolveDomesticTarget(const std::string& target,
                                                             const std::vector<Server>& servers);
  ui::Task<void> restartIfActive(ConnectOptions options);

  ui::Ref& ref_;
  std::optional<std::string> lastAutoResolvedId_;
  std::vector<std::string> altProbeIds_;
  bool tunnelUnwanted_ = true;
  bool stoppedThisRun_ = false;
};

}  // namespace app
