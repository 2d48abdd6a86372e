#pragma once

// This machine as a WireGuard server for the user's other devices, run by the helper daemon:
// its devices, each with its own keys and address, and their configuration files.

#include <optional>
#include <string>
#include <utility>

#include "app/features/myserver/own_server_controller.h"
#include "ui/state/provider.h"

namespace app {

class SelfServerWgController : public OwnServerController<SelfServerWgParams> {
 public:
  SelfServerWgController();

  // None when the daemon gave no key pair or every address is taken.
  ui::Task<std::optional<WgPeer>> addPeer(std::string name);
  ui::Task<void> removePeer(std::string publicKey);
  ui::Task<void> renamePeer(std::string publicKey, std::string name);
  ui::Task<void> setPeerFullTunnel(std::string publicKey, bool fullTunnel);
  // None until the server has keys and the external host is known.
  std::optional<std::string> peerConf(const WgPeer& peer) const;
  // The WireGuard subnet and this machine's address towards the router, for a static route.
  ui::Task<std::optional<std::pair<std::string, std::string>>> routeHint();

 protected:
  ui::Task<SelfServerWgParams> loadParams() override;
  ui::Task<void> storeParams(SelfServerWgParams params) override;
  ui::Task<void> startOnDaemon(const SelfServerWgParams& params) override;
  ui::Task<void> stopOnDaemon() override;
  ui::Task<std::string> statusOnDaemon() override;
  ui::Task<std::map<std::string, std::string>> keysFromDaemon() override;
  SelfServerWgParams withKeys(SelfServerWgParams params, std::string privateKey,
                              std::string publicKey) override;
  ui::Task<void> afterStart() override;
  void autostartChanged() override;

 private:
  ui::Task<void> restartIfRunning();
  // Saves the devices after edit changed them.
  template <class Edit>
  ui::Task<void> editPeers(Edit edit);
};

extern const ui::NotifierProvider<SelfServerWgController> selfServerWgControllerProvider;
// The stored autostart flag of the WireGuard server.
extern const ui::Provider<bool> selfServerWgAutostartProvider;

}  // namespace app
