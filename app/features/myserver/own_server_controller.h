#pragma once

// What the proxy server and the WireGuard server controllers share: the run state driven
// through the daemon, the wanted and autostart flags, key generation, and the router mapping
// with the external address.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/features/myserver/router_mapping.h"
#include "app/features/myserver/self_server_repository.h"
#include "app/features/myserver/self_server_state.h"
#include "ui/loop/future.h"
#include "ui/state/notifier.h"

namespace app {

class OwnServerNetwork;
class VpnPlatformChannel;

// The fixed facts of one server mode.
struct OwnServerMode {
  bool wireGuard = false;
  const char* protocol;
  const char* mappingDescription;
  const char* mappedPortKey;
  const char* wantedKey;
  const char* autostartKey;
};

template <class Params>
class OwnServerController : public ui::Notifier<OwnServerState<Params>> {
 public:
  using State = OwnServerState<Params>;

  explicit OwnServerController(OwnServerMode mode)
      : mode_(mode), router_(mode.protocol, mode.mappingDescription, mode.mappedPortKey) {}

  State build(ui::Ref& ref) override;

  // Puts the stored parameters into the state, once; every operation awaits it first.
  ui::Task<void> ready();

  ui::Task<void> start();
  ui::Task<void> stop(bool keepWanted = false, std::optional<std::int64_t> portOverride = {});
  ui::Task<void> refresh();
  ui::Task<bool> regenerateKeys();
  ui::Task<void> updateParams(Params params);
  ui::Task<void> setAutostart(bool enabled);
  ui::Task<void> autostartIfEnabled();

 protected:
  // The stored record, as the state should hold it.
  virtual ui::Task<Params> loadParams() = 0;
  virtual ui::Task<void> storeParams(Params params) = 0;
  virtual ui::Task<void> startOnDaemon(const Params& params) = 0;
  virtual ui::Task<void> stopOnDaemon() = 0;
  virtual ui::Task<std::string> statusOnDaemon() = 0;
  virtual ui::Task<std::map<std::string, std::string>> keysFromDaemon() = 0;
  virtual Params withKeys(Params params, std::string privateKey, std::string publicKey) = 0;
  // After the daemon accepted a start, and after a refresh that found the server running.
  virtual ui::Task<void> afterStart() = 0;
  virtual void afterRefreshRunning() {}
  virtual void autostartChanged() = 0;

  // Publishes a copy of the current state changed by edit.
  template <class Edit>
  void publish(Edit edit) {
    State next = this->state();
    edit(next);
    this->setState(std::move(next));
  }
  ui::Task<void> saveParams(Params params);
  // Maps mapPort when given and learns the external address.
  ui::Task<void> probe(std::optional<std::int64_t> mapPort);
  std::shared_ptr<VpnPlatformChannel> channel();
  std::shared_ptr<OwnServerNetwork> network();

  const OwnServerMode mode_;
  std::unique_ptr<SelfServerRepository> repo_;
  RouterMapping router_;

 private:
  ui::Future<void> loaded_;
};

extern template class OwnServerController<SelfServerParams>;
extern template class OwnServerController<SelfServerWgParams>;

}  // namespace app
