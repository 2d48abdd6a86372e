#include "app/features/myserver/self_server_wg_controller.h"

#include <algorithm>

#include "app/core/util/text.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/myserver/own_server_network.h"
#include "app/features/myserver/self_server_configs.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

const ui::NotifierProvider<SelfServerWgController> selfServerWgControllerProvider;

const ui::Provider<bool> selfServerWgAutostartProvider([](ui::Ref& ref) {
  return SelfServerRepository(*ref.watch(routingRepositoryProvider)).wgAutostart();
});

SelfServerWgController::SelfServerWgController()
    : OwnServerController({.wireGuard = true,
                           .protocol = "UDP",
                           .mappingDescription = kWgMappingDescription,
                           .mappedPortKey = selfserverkeys::kWgMappedPort,
                           .wantedKey = selfserverkeys::kWgWanted,
                           .autostartKey = selfserverkeys::kWgAutostart}) {}

ui::Task<SelfServerWgParams> SelfServerWgController::loadParams() {
  co_return co_await repo_->loadWg();
}

ui::Task<void> SelfServerWgController::storeParams(SelfServerWgParams params) {
  co_await repo_->saveWg(std::move(params));
}

ui::Task<void> SelfServerWgController::startOnDaemon(const SelfServerWgParams& params) {
  co_await channel()->startSelfServerWg(buildSelfServerWgConfig(params), params.port,
                                        params.lanSubnet, params.subnet, params.allowLan);
}

ui::Task<void> SelfServerWgController::stopOnDaemon() { co_await channel()->stopSelfServerWg(); }

ui::Task<std::string> SelfServerWgController::statusOnDaemon() {
  co_return co_await channel()->selfServerWgStatus();
}

ui::Task<std::map<std::string, std::string>> SelfServerWgController::keysFromDaemon() {
  co_return co_await channel()->selfServerWgGenKeys();
}

SelfServerWgParams SelfServerWgController::withKeys(SelfServerWgParams params,
                                                    std::string privateKey, std::string publicKey) {
  params.privateKey = std::move(privateKey);
  params.publicKey = std::move(publicKey);
  return params;
}

ui::Task<void> SelfServerWgController::afterStart() { co_await probe(state().params.port); }

void SelfServerWgController::autostartChanged() { ref().invalidate(selfServerWgAutostartProvider); }

ui::Task<void> SelfServerWgController::restartIfRunning() {
  if (state().run != SelfServerRunState::running) co_return;
  co_await stop(true);
  co_await start();
}

template <class Edit>
ui::Task<void> SelfServerWgController::editPeers(Edit edit) {
  co_await ready();
  SelfServerWgParams params = state().params;
  edit(params.peers);
  co_await saveParams(std::move(params));
}

ui::Task<std::optional<WgPeer>> SelfServerWgController::addPeer(std::string name) {
  co_await ready();
  publish([](SelfServerWgState& s) {
    s.busy = true;
    s.error.reset();
  });
  auto keys = co_await keysFromDaemon();
  const std::string address = state().params.nextPeerAddress();
  if (keys["privateKey"].empty() || keys["publicKey"].empty() || address.empty()) {
    publish([](SelfServerWgState& s) {
      s.busy = false;
      s.error = SelfServerError::keygenFailed;
    });
    co_return std::nullopt;
  }
  const std::string trimmed(trimText(name));
  WgPeer peer{.name = trimmed.empty() ? address : trimmed,
              .publicKey = keys["publicKey"],
              .privateKey = keys["privateKey"],
              .address = address,
              .presharedKey = generateWgPresharedKey()};
  co_await editPeers([&](std::vector<WgPeer>& peers) { peers.push_back(peer); });
  publish([](SelfServerWgState& s) { s.busy = false; });
  co_await restartIfRunning();
  co_return peer;
}

ui::Task<void> SelfServerWgController::removePeer(std::string publicKey) {
  co_await editPeers([&](std::vector<WgPeer>& peers) {
    std::erase_if(peers, [&](const WgPeer& p) { return p.publicKey == publicKey; });
  });
  co_await restartIfRunning();
}

ui::Task<void> SelfServerWgController::renamePeer(std::string publicKey, std::string name) {
  const std::string trimmed(trimText(name));
  co_await editPeers([&](std::vector<WgPeer>& peers) {
    for (auto& peer : peers) {
      if (peer.publicKey == publicKey) peer.name = trimmed;
    }
  });
}

ui::Task<void> SelfServerWgController::setPeerFullTunnel(std::string publicKey, bool fullTunnel) {
  co_await editPeers([&](std::vector<WgPeer>& peers) {
    for (auto& peer : peers) {
      if (peer.publicKey == publicKey) peer.fullTunnel = fullTunnel;
    }
  });
}

std::optional<std::string> SelfServerWgController::peerConf(const WgPeer& peer) const {
  const auto& s = state();
  if (!s.params.isComplete() || s.externalHost.value_or("").empty()) return std::nullopt;
  return buildWgPeerConf(s.params, peer, *s.externalHost);
}

ui::Task<std::optional<std::pair<std::string, std::string>>> SelfServerWgController::routeHint() {
  co_await ready();
  const auto gateway = co_await router_.router(*network());
  if (!gateway || gateway->localAddress.empty()) co_return std::nullopt;
  co_return std::pair(state().params.subnet, gateway->localAddress);
}

}  // namespace app
