#pragma once

// This machine as a VLESS-REALITY proxy server for the user's other devices, run by the
// helper daemon; and the user's own servers on the client side.

#include <optional>
#include <string>

#include "app/features/myserver/own_server_controller.h"
#include "ui/state/provider.h"

namespace app {

class SelfServerController : public OwnServerController<SelfServerParams> {
 public:
  SelfServerController();

  // Maps the port only while the server runs.
  ui::Task<void> recheck();
  ui::Task<void> setManualHost(std::string host);
  // None until the parameters are complete and the external host is known.
  std::optional<std::string> currentLink() const;

  // Client side: own servers in the server list.
  ui::Task<std::string> addFromLink(std::string text, std::optional<std::string> name);
  ui::Task<std::string> connectToThisServer();
  ui::Task<void> connectToSaved(std::string id);
  ui::Task<void> clearHomeRoute();
  ui::Task<void> setInternetViaServer(std::string id, bool enabled);
  ui::Task<void> setLanSubnet(std::string id, std::string subnet);
  ui::Task<void> setLanProbe(std::string id, std::string probe);
  ui::Task<void> forget(std::string id);
  ui::Task<void> renameServer(std::string id, std::string name);

 protected:
  ui::Task<SelfServerParams> loadParams() override;
  ui::Task<void> storeParams(SelfServerParams params) override;
  ui::Task<void> startOnDaemon(const SelfServerParams& params) override;
  ui::Task<void> stopOnDaemon() override;
  ui::Task<std::string> statusOnDaemon() override;
  ui::Task<std::map<std::string, std::string>> keysFromDaemon() override;
  SelfServerParams withKeys(SelfServerParams params, std::string privateKey,
                            std::string publicKey) override;
  ui::Task<void> afterStart() override;
  void afterRefreshRunning() override;
  void autostartChanged() override;

 private:
  std::string serverName() const;
  ui::Task<void> connectTo(std::string id);
  // Connects the tunnel anew with the current selection and routes.
  ui::Task<void> reconnect();
  void refreshClientHolders();
};

extern const ui::NotifierProvider<SelfServerController> selfServerControllerProvider;
// The stored autostart flag of the proxy server.
extern const ui::Provider<bool> selfServerAutostartProvider;

// Only the default decoy site is allowed; any other one is replaced, not saved by itself.
SelfServerParams normalizeDecoy(SelfServerParams params);

}  // namespace app
