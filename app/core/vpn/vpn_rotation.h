#pragma once

// Moving a running or failed connection elsewhere without the user choosing a server: rotation,
// reconnects that avoid servers, repair with fresh configurations and dead marks, and the switch
// to servers that work on networks reaching only domestic sites. The tunnel restarts only
// through the controller's connect.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/vpn/server_choice.h"
#include "ui/loop/task.h"

namespace ui {
class Ref;
}

namespace app {

class AutoChoice;
class VpnController;

// Where reachability is tried; a connect that opens in time counts, nothing is sent.
struct ReachabilityTargets {
  std::string foreignFirst = "1.1.1.1";
  std::string foreignSecond = "8.8.8.8";
  std::string domestic = "vk.com";
  std::uint16_t port = 443;
  std::chrono::seconds limit{4};
};

class VpnRotation {
 public:
  // `ref` must stay mounted as long as the rotation lives.
  explicit VpnRotation(ui::Ref& ref, ReachabilityTargets targets = {})
      : ref_(ref), targets_(std::move(targets)) {}
  VpnRotation(const VpnRotation&) = delete;
  VpnRotation& operator=(const VpnRotation&) = delete;

  // The server now in use; none when nothing changed.
  ui::Task<std::optional<std::string>> rotateToNextForeignServer();
  // False when the selection is not automatic. Errors of the connect reach the caller.
  ui::Task<bool> reconnectAvoiding(std::optional<std::string> failed,
                                   std::optional<std::string> group, ServerIdSet alsoAvoid = {});
  void notifyManualServerPick();
  ui::Task<bool> switchToServer(std::string serverId);
  // The connection is known to work.
  void resetAutoAttempt();
  // True when the connection was repaired or switched.
  ui::Task<bool> repairConnection();
  ui::Task<bool> maybeSwitchToWhitelist();
  ui::Task<bool> maybeReturnFromWhitelist();
  ui::Task<bool> reprovisionNode(std::string serverId);
  ui::Task<void> refreshConfigAfterLogin();

  bool whitelistMode() const { return whitelistMode_; }

 private:
  VpnController& controller();
  AutoChoice& choice();
  std::optional<std::string> selection();
  ui::Task<void> stopQuietly();
  ui::Task<bool> isWhitelistMode();
  ui::Task<bool> foreignReachable();
  ui::Task<bool> reach(std::string host);

  ui::Ref& ref_;
  ReachabilityTargets targets_;
  ServerIdSet rotatedAway_;
  std::optional<std::string> repairTargetId_;
  int repairCount_ = 0;
  bool whitelistMode_ = false;
};

}  // namespace app
