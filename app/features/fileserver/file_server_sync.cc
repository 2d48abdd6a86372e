// The controller's side of folder sync: the pass driver and what starts it, the slot's peer
// candidates and direct endpoints, LAN discovery, the sync switch, the rescan and the reset.

#include <filesystem>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/direct_endpoints.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/fileserver/folder_sync_service.h"
#include "app/features/fileserver/indexed_sync_service.h"
#include "app/features/fileserver/lan_peer_discovery.h"
#include "app/features/fileserver/p2p_session_manager.h"
#include "app/features/fileserver/peer_candidate_store.h"
#include "app/features/fileserver/sync_pass_driver.h"
#include "app/features/fileserver/sync_triggers.h"
#include "platform/fs_watch/folder_watch.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr const char* kDirectEndpoints = "fs_direct_eps";
// Least time between the starts of two LAN searches, counted also when the first one found nothing
// or failed.
constexpr auto kLanDiscoveryGap = 600s;
constexpr int kLanProbesAtOnce = 24;

}  // namespace

// What sync needs beyond the controller's own state, built on first use by sync(). Members are
// destroyed in reverse order, so peers outlasts the driver, which is built on it.
struct FileServerController::SyncSide {
  PeerCandidateStore peers;
  std::unique_ptr<SyncPassDriver> driver;
  std::unique_ptr<SyncTriggers> triggers;
  // The text last handed to the settings store, kept so that an unchanged set of endpoints is not
  // written again.
  std::string savedDirectEndpoints;
  // What the running server publishes.
  std::vector<std::string> published;
  bool lanDiscoveryRunning = false;
  std::optional<ui::TimePoint> lastLanDiscovery;
  // Cleared when the controller goes; tasks that outlive it look here first.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~SyncSide() { *alive = false; }
};

// Builds the sync side on the first call and returns the same one afterwards. The driver and the
// triggers reach the controller only through the callbacks set here. These read the state when
// they are called, not when they are made, so a later change of root or password is seen without
// rebuilding anything.
FileServerController::SyncSide& FileServerController::sync() {
  if (sync_) return *sync_;
  // Set before the callbacks are made: some of them call sync() again and must find this object
  // rather than build another.
  sync_ = std::make_shared<SyncSide>();
  auto& side = *sync_;
  auto& prefs = services_.prefs;
  side.savedDirectEndpoints = prefs.getString(sk(kDirectEndpoints)).value_or("");
  // Endpoints remembered from earlier runs are loaded before the driver exists, so its first pass
  // can already use them.
  side.peers.importEndpoints(decodeDirectEndpoints(side.savedDirectEndpoints));

  SyncPassHost host{prefs, services_.slotId};
  host.key = [this](const std::string& base) { return sk(base.c_str()); };
  host.state = [this]() -> const FileServerState& { return state_; };
  host.update = [this](const FileServerState::Change& change) {
    setState(state_.copyWith(change));
  };
  host.index = [this] { return index_; };
  host.conflictingRoot = [this] {
    return conflictingSlotRoot(services_.prefs, services_.repo, services_.slotId,
                               state_.config.rootPath);
  };
  host.relayHosts = [this] { return relayHosts(); };
  host.preferredRelayHost = [this] { return preferredRelayHost(); };
  host.publishDirectEndpoints = [this] { return publishDirectEndpoints(); };
  host.saveDirectEndpoints = [this] { saveDirectEndpoints(); };
  host.discoverPeersOnLan = [this](std::vector<std::string> missed, std::string token) {
    discoverPeersOnLan(std::move(missed), std::move(token));
  };
  // Without a session manager, for instance when no agent runs, no bridge is made and the pass
  // gets no error from here.
  host.ensureBridge = [this](const std::string& device) {
    if (auto* p2p = ensureP2p()) ui::runToEnd(p2p->ensureBridge(device));
  };
  host.log = services_.note;
  host.relayDial = relayWebDavDialer(services_.relayTransport.trustedCaPem);
  host.runIndexed = [this](bool joinPending, std::vector<GlobalPeer> peers,
                           IndexedSyncService::Progress progress) -> ui::Task<IndexedSyncResult> {
    // The pass works with one copy of index_, even if the member is replaced while it runs. Having
    // no index is an error here, unlike in rescanAll, which skips the scan.
    auto index = index_;
    if (!index) throw std::runtime_error("no folder index");
    // May stay empty: an indexed pass runs without a trash if the controller has none, while the
    // walk below takes trashOrDefault().
    std::optional<FileTrash> trash;
    if (trash_) trash = *trash_;
    auto& hashes = services_.hashes ? *services_.hashes : FileHashCache::instance();
    IndexedSyncService service(joinPending, *index, trash, hashes);
    auto run =
        service.syncGlobal(normRoot(state_.config.rootPath), std::move(progress), std::move(peers));
    // Awaited here rather than returned, because service lives in this coroutine's frame and has
    // to outlast the run.
    co_return co_await run;
  };
  host.runWalk = [this](std::set<std::string> manifest, std::string walkBase,
                        std::string device) -> ui::Task<SyncResult> {
    auto& hashes = services_.hashes ? *services_.hashes : FileHashCache::instance();
    FolderSyncService service(hashes);
    // A copy, so root, user name and password in one walk come from the same moment.
    const auto config = state_.config;
    auto run = service.syncFolder(std::move(manifest), normRoot(config.rootPath), config.password,
                                  std::move(walkBase), *trashOrDefault(), config.username,
                                  std::move(device));
    co_return co_await run;
  };
  side.driver = std::make_unique<SyncPassDriver>(std::move(host), side.peers);

  SyncTriggerHost triggers;
  triggers.root = [this] { return normRoot(state_.config.rootPath); };
  triggers.index = [this] { return index_; };
  triggers.passRunning = [this] { return sync().driver->running(); };
  triggers.startForcedPass = [this] { ui::spawn(syncWithDevices({}, true)); };
  triggers.startPeriodicPass = [this] { ui::spawn(syncWithDevices({}, false)); };
  triggers.notifyIndexChanged = [this] { wakeOtherDevices(); };
  // The pointer hides the type but still runs the FolderWatch destructor, so the watch lives
  // exactly as long as someone holds the result.
  triggers.watch = [](const std::string& root, SyncTriggerHost::Listener onChange) {
    return std::shared_ptr<void>(
        std::make_shared<platform::FolderWatch>(root, std::move(onChange)));
  };
  side.triggers = std::make_unique<SyncTriggers>(std::move(triggers));
  return side;
}

PeerCandidateStore& FileServerController::peerCandidates() { return sync().peers; }

// Returns null unless there is an agent to carry signals, a device key is known and the controller
// is not disposed. The manager is made once and then reused; the pointer stays owned by p2p_.
P2pSessionManager* FileServerController::ensureP2p() {
  if (!agent_ || state_.deviceKey.empty() || disposed_) return nullptr;
  if (!p2p_) {
    std::weak_ptr<bool> alive = alive_;
    P2pSessionManager::Options options;
    // The alive check comes first, because the manager may call back after the controller is gone.
    // A missing agent counts as a signal not sent.
    options.sendSignal = [this, alive](const boost::json::object& signal) {
      return !alive.expired() && agent_ && agent_->sendP2pSignal(signal);
    };
    options.localPort = [this, alive] {
      if (alive.expired()) return 0;
      // The live server knows its real port; the state's value is the fallback while there is no
      // server object.
      return server_ ? server_->boundPort() : state_.boundPort;
    };
    options.log = services_.note;
    // Makes sure that sync_ exists, since the next statement takes the address of a member inside
    // it.
    sync();
    // This pointer refers to peers but shares ownership of the whole SyncSide, so the store cannot
    // vanish under the manager.
    p2p_ = std::make_shared<P2pSessionManager>(
        std::shared_ptr<PeerCandidateStore>(sync_, &sync_->peers), std::move(options));
  }
  // Repeated on each call, since the device key may have changed after the manager was made.
  p2p_->setMyDevice(state_.deviceKey);
  return p2p_.get();
}

void FileServerController::wakeOtherDevices() {
  if (agent_) agent_->notifyIndexChanged();
}

// Entry point for the triggers, the LAN search and the rescan. A dropped task ends quietly; other
// exceptions reach the caller.
ui::Task<void> FileServerController::syncWithDevices(std::vector<std::string> peerSegs,
                                                     bool force) {
  if (disposed_) co_return;
  auto pass = sync().driver->syncWithDevices(std::move(peerSegs), force);
  try {
    co_await pass;
  } catch (const ui::TaskDropped&) {
    // The controller went while the pass ran.
  }
}

// Needs server_ and the bound port to be set already: the addresses are built from that port, and
// publishDirectEndpoints returns at once without a server.
ui::Task<void> FileServerController::onServerStarted() {
  auto lan = enumerateAddresses(machineInterfaces(), state_.boundPort);
  setState(state_.copyWith({.lanUrls = lan.lan}));
  auto& side = sync();
  // The new server has been told nothing yet. Without this, addresses equal to those of the
  // previous run would look published already and never reach it.
  side.published.clear();
  co_await publishDirectEndpoints(publishedEndpoints(lan));
  side.triggers->startFolderWatch();
  side.triggers->startPeriodicSync();
}

void FileServerController::onServerStopping() {
  // If sync was never used there is nothing to stop, and calling sync() here would build it just
  // for that.
  if (!sync_) return;
  sync_->triggers->stopFolderWatch();
  sync_->triggers->stopPeriodicSync();
}

// Takes the given list, or works out the current addresses if there is none. An unchanged list
// stops here, so the server is told, and the peers hear of a network change, only on a real
// difference.
ui::Task<void> FileServerController::publishDirectEndpoints(
    std::optional<std::vector<std::string>> endpoints) {
  if (!server_) co_return;
  if (!endpoints) {
    endpoints = publishedEndpoints(enumerateAddresses(machineInterfaces(), server_->boundPort()));
  }
  auto& side = sync();
  if (side.published == *endpoints) co_return;
  side.published = *endpoints;
  server_->setDirectEndpoints(*endpoints);
  side.peers.noteNetworkChanged();
}

void FileServerController::saveDirectEndpoints() {
  auto& side = sync();
  auto text = encodeDirectEndpoints(side.peers.exportEndpoints());
  if (text == side.savedDirectEndpoints) return;
  // Updated before the write has finished, so a second call in the meantime sees no difference and
  // starts no second write. An empty text removes the key instead of storing an empty value.
  side.savedDirectEndpoints = text;
  auto key = sk(kDirectEndpoints);
  ui::spawn(text.empty() ? services_.prefs.remove(key) : services_.prefs.setString(key, text));
}

// Starts a search for the missed devices in the local network unless one is running, the last
// began under 600 seconds ago, direct connections are paused, or the devices, token or server are
// missing. After a start at second 0, a call at 599 is ignored and one at 600 goes ahead.
void FileServerController::discoverPeersOnLan(std::vector<std::string> missed, std::string token) {
  auto& side = sync();
  auto now = ui::Loop::current().now();
  if (side.lanDiscoveryRunning || missed.empty() || token.empty() || side.peers.directPause() > 0 ||
      (side.lastLanDiscovery && now - *side.lastLanDiscovery < kLanDiscoveryGap) || !server_) {
    return;
  }
  side.lanDiscoveryRunning = true;
  // Noted at the start, so a search that fails also has to wait out the gap.
  side.lastLanDiscovery = now;
  ui::runToEnd([this, alive = side.alive, missed = std::move(missed),
                token = std::move(token)]() -> ui::Task<void> {
    try {
      auto search = discoverPeersOnLanBody(missed, token);
      co_await search;
    } catch (const std::exception&) {
    }
    // Reached after a failure as well; otherwise one failed search would block later ones. The
    // copied alive flag is read first, because the controller may have gone during the search.
    if (*alive) sync().lanDiscoveryRunning = false;
  });
}

// Tries this machine's networks on the likely ports, then records each device that answered and
// starts a pass. What the probes need is copied beforehand, so they do not touch the controller
// while they run.
ui::Task<void> FileServerController::discoverPeersOnLanBody(std::vector<std::string> missed,
                                                            std::string token) {
  auto alive = sync().alive;
  int port = server_ ? server_->boundPort() : 0;
  std::vector<std::string> hosts;
  for (const auto& url : enumerateAddresses(machineInterfaces(), port).lan) {
    auto authority = url.substr(7);
    hosts.push_back(authority.substr(0, authority.rfind(':')));
  }
  if (hosts.empty()) co_return;
  std::vector<int> ports;
  // Keeps the ports free of duplicates in the order they were found: first those from known peer
  // endpoints, then this server's own, which other devices may use too.
  auto addPort = [&](int p) {
    if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(p);
  };
  for (const auto& [peer, endpoints] : sync().peers.exportEndpoints()) {
    for (const auto& endpoint : endpoints) {
      try {
        // An endpoint whose end is not a number is skipped and the others are still used.
        addPort(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
      } catch (const std::exception&) {
      }
    }
  }
  addPort(port);
  std::set<std::string> wanted;
  // A passport is the token, a slash and the device: token "T" and device "d1" give "T/d1". The
  // part after the last slash is taken back as the device below.
  for (const auto& device : missed) wanted.insert(token + "/" + device);
  ProbeCredentials credentials{state_.config.username, state_.config.password};
  LanPeerDiscovery discovery(
      [token, credentials](std::string target) {
        return probeLanPassport(std::move(target), token, credentials);
      },
      kLanProbesAtOnce);
  auto search = discovery.find(LanPeerDiscovery::targetsFor(hosts, ports), wanted);
  auto found = co_await search;
  // The flag comes before disposed_, because that member may no longer exist after the wait.
  if (found.empty() || !*alive || disposed_) co_return;
  auto& side = sync();
  for (const auto& [passport, target] : found) {
    auto device = passport.substr(passport.rfind('/') + 1);
    if (device.empty()) continue;
    side.peers.noteDiscoveredEndpoint(device, target);
    // Tells the driver that the device can be reached again, before the forced pass below asks it
    // for its peers.
    side.driver->peerReached(device);
  }
  saveDirectEndpoints();
  // Started without waiting, so the search ends now and its running flag does not stay set for the
  // length of a pass.
  ui::spawn(syncWithDevices(side.driver->peerSegs(), true));
}

// The setting is stored before it takes effect, so a failed write leaves the running state as it
// was. An unchanged value does nothing and spares the agent a restart.
ui::Task<void> FileServerController::setSyncEnabled(bool enabled) {
  if (enabled == state_.syncEnabled) co_return;
  co_await services_.prefs.setBool(sk(fskeys::kSyncDevices), enabled);
  co_await followSyncFlag(enabled);
}

// The relay hears the sync setting only when an agent connects, so a running one is replaced.
ui::Task<void> FileServerController::followSyncFlag(bool enabled) {
  setState(state_.copyWith({.syncEnabled = enabled}));
  auto& triggers = *sync().triggers;
  if (!enabled) {
    // Only the folder watch follows the setting here; the periodic timer is started and stopped
    // with the server.
    triggers.stopFolderWatch();
  } else if (state_.running) {
    triggers.startFolderWatch();
  }
  if (agent_) {
    co_await stopAgent();
    co_await syncAgent();
  }
}

// The slot's keys with one of the prefixes: for the legacy slot those without "::a::", for
// any other those ending in "::a::" and the slot id.
ui::Task<void> FileServerController::removeSlotKeys(std::vector<std::string> prefixes) {
  auto& repo = services_.repo;
  const bool legacy = repo.isLegacySlot(services_.slotId);
  const auto ownSuffix = "::a::" + services_.slotId;
  for (const auto& key : services_.prefs.keys()) {
    bool prefixed = std::any_of(prefixes.begin(), prefixes.end(),
                                [&](const auto& p) { return key.starts_with(p); });
    // Ownership is checked along with the prefix, because slots share one store: slot "ab12" takes
    // a key ending in "::a::ab12", while the legacy slot passes over it.
    bool ours = legacy ? key.find("::a::") == std::string::npos : key.ends_with(ownSuffix);
    if (prefixed && ours) co_await services_.prefs.remove(key);
  }
}

// Drops what is remembered about the peers, in the driver and in the stored versions, before the
// forced pass, which would otherwise start from the old values. The manifest stays, unlike in
// resetSyncIndex.
ui::Task<void> FileServerController::rescanAll() {
  auto& side = sync();
  side.driver->forgetPeerMemory();
  auto forget = removeSlotKeys({synckeys::kRemoteVersion, synckeys::kLocalVersion});
  co_await forget;
  if (auto index = index_) {
    try {
      // Done before the other devices are woken, so they find the fresh index. A failed scan is
      // passed over, and the pass still runs on the index as it is.
      co_await index->scan();
    } catch (const std::exception&) {
    }
  }
  wakeOtherDevices();
  const std::vector<std::string> everyDevice;
  co_await syncWithDevices(everyDevice, true);
}

// Goes further than rescanAll by emptying the index and removing the stored manifest. If the reset
// throws, the keys are left in place. A running server is restarted afterwards; a stopped one
// stays stopped.
ui::Task<void> FileServerController::resetSyncIndex() {
  if (auto index = index_) co_await index->reset();
  auto forget =
      removeSlotKeys({synckeys::kRemoteVersion, synckeys::kLocalVersion, synckeys::kManifest});
  co_await forget;
  if (state_.running) co_await restart();
}

// Has no effect without an account login. Remote access is switched off only if it was on, but the
// notice is set in both cases, after the switch has finished.
ui::Task<void> FileServerController::noteAccountDisownedThisDevice() {
  if (state_.accountLogin.empty()) co_return;
  if (state_.config.remoteEnabled) {
    co_await services_.repo.setRemoteAccessAutoStartForSlot(services_.slotId);
    co_await setRemoteEnabled(false);
  }
  setState(state_.copyWith({.syncInfo = SyncInfo::of(SyncInfoKind::deviceRemovedFromAccount)}));
}

// Applies only to a device that has a login but no device key; with a key the state is left alone.
void FileServerController::noteAccountUnavailable() {
  if (state_.accountLogin.empty() || !state_.deviceKey.empty()) return;
  setState(state_.copyWith({.syncInfo = SyncInfo::of(SyncInfoKind::deviceNotRecognized)}));
}

}  // namespace app
