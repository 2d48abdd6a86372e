/*
 * Supplies the proxy's side of the start, stop and refresh flow that OwnServerController drives
 * through the overrides below. Parameters come from the repository, pass through normalizeDecoy()
 * into the state, and reach the daemon as Xray JSON over the platform channel. Once the server
 * runs, probe() looks for the external host, and currentLink() joins that host with the parameters
 * into the share link. A host typed by the user goes to the store first and then to the same state
 * field.
 */
#include "app/features/myserver/self_server_controller.h"

#include "app/core/util/text.h"
#include "app/core/util/uuid.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/myserver/self_server_configs.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

const ui::NotifierProvider<SelfServerController> selfServerControllerProvider;

// Reads the flag from the store, whose writes do not notify this provider. The value therefore
// stays as it was until autostartChanged() invalidates it.
const ui::Provider<bool> selfServerAutostartProvider([](ui::Ref& ref) {
  return SelfServerRepository(*ref.watch(routingRepositoryProvider)).autostart();
});

SelfServerParams normalizeDecoy(SelfServerParams params) {
  params.decoy = kDefaultDecoy;
  return params;
}

// The base class keeps its wanted flag, autostart flag and mapped port under these keys. They must
// differ from the WireGuard server's, or the two servers would overwrite each other's records.
SelfServerController::SelfServerController()
    : OwnServerController({.wireGuard = false,
                           .protocol = "TCP",
                           .mappingDescription = kProxyMappingDescription,
                           .mappedPortKey = selfserverkeys::kMappedPort,
                           .wantedKey = selfserverkeys::kWanted,
                           .autostartKey = selfserverkeys::kAutostart}) {}

// The decoy is replaced on the way out of the store only, so the stored record keeps its old value
// until the next save.
ui::Task<SelfServerParams> SelfServerController::loadParams() {
  co_return normalizeDecoy(co_await repo_->load());
}

ui::Task<void> SelfServerController::storeParams(SelfServerParams params) {
  co_await repo_->save(std::move(params));
}

// The port travels twice, inside the JSON and as its own argument. Both are taken from the same
// params, so they agree.
ui::Task<void> SelfServerController::startOnDaemon(const SelfServerParams& params) {
  co_await channel()->startSelfServer(buildSelfServerXrayConfig(params), params.port);
}

ui::Task<void> SelfServerController::stopOnDaemon() { co_await channel()->stopSelfServer(); }

ui::Task<std::string> SelfServerController::statusOnDaemon() {
  co_return co_await channel()->selfServerStatus();
}

ui::Task<std::map<std::string, std::string>> SelfServerController::keysFromDaemon() {
  co_return co_await channel()->selfServerGenKeys();
}

// An existing uuid survives new keys, but the short id is always drawn anew. Links handed out
// earlier carry the old public key and short id, so they no longer match after this.
SelfServerParams SelfServerController::withKeys(SelfServerParams params, std::string privateKey,
                                                std::string publicKey) {
  if (params.uuid.empty()) params.uuid = randomUuid();
  params.privateKey = std::move(privateKey);
  params.publicKey = std::move(publicKey);
  params.shortId = generateShortId();
  return params;
}

ui::Task<void> SelfServerController::afterStart() { co_await probe(state().params.port); }

// A host that is already known is left alone. The probe gets no port, so it learns the address
// without asking for a mapping, and it is spawned because this method is no coroutine and cannot
// wait for it.
void SelfServerController::afterRefreshRunning() {
  if (state().externalHost.value_or("").empty()) ui::spawn(probe(std::nullopt));
}

void SelfServerController::autostartChanged() { ref().invalidate(selfServerAutostartProvider); }

ui::Task<void> SelfServerController::recheck() {
  const bool running = state().run == SelfServerRunState::running;
  co_await probe(running ? std::optional(state().params.port) : std::nullopt);
}

// A blank entry clears the host: "  home.example  " becomes "home.example", while " " becomes
// none.
ui::Task<void> SelfServerController::setManualHost(std::string host) {
  const std::string trimmed(trimText(host));
  co_await repo_->setExternalHost(trimmed);
  publish([&](SelfServerState& s) {
    s.externalHost = trimmed.empty() ? std::nullopt : std::optional(trimmed);
  });
}

std::string SelfServerController::serverName() const {
  return state().params.name.empty() ? std::string(kDefaultServerName) : state().params.name;
}

std::optional<std::string> SelfServerController::currentLink() const {
  const auto& s = state();
  // Rules out a missing host as well as an empty one, so the dereference below has a value.
  if (!s.params.isComplete() || s.externalHost.value_or("").empty()) return std::nullopt;
  return buildSelfServerVlessLink(s.params, *s.externalHost, serverName());
}

}  // namespace app
