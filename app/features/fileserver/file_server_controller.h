#pragma once

// The file server of one account slot: its settings and state, the serialised start and stop
// of its WebDAV server with the folder index and trash it owns, the account identity, imports
// from other applications and the mirror of its state in the desktop program's tray.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/fileserver/file_server_config.h"
#include "app/features/fileserver/relay_agent.h"
#include "ui/loop/serial_queue.h"
#include "ui/loop/stream.h"
#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace platform {
class SettingsStore;
}
namespace ui {
class MethodChannel;
}

namespace app {

class FileHashCache;
class FileTrash;
class FolderIndex;
class P2pSessionManager;
class PeerCandidateStore;
class RoutingRepository;
struct FsRelay;
namespace webdav {
class WebDavServer;
}

class FileServerController {
 public:
  struct Services {
    platform::SettingsStore& prefs;
    RoutingRepository& repo;
    std::string slotId;
    // Reports a newly chosen preferred relay host to the service.
    std::function<void(const std::string&)> onPreferredRelay;
    // The "skelvan/vpn" channel, for the tray; none in tests that do not look at it.
    const ui::MethodChannel* vpnChannel = nullptr;
    // The app's documents folder, when the platform has one.
    std::function<std::optional<std::string>()> documentsDir;
    // Notes for the error log.
    std::function<void(const std::string&)> note;
    std::string bindAddress = "0.0.0.0";
    FileHashCache* hashes = nullptr;
    std::optional<std::filesystem::path> supportDir;
    // How the relays are reached; tests bring their own CA and relay.
    RelayTransport relayTransport;
    // The built-in default relay, first in every slot's list; the service's own unless set.
    std::string defaultRelay;
    // The app restart of the relay health check's last step: true when a restart is under
    // way, false when it was refused or failed.
    std::function<ui::Task<bool>(std::string reason)> restartApp;
    // The system's locale name, such as "ru_RU.UTF-8".
    std::function<std::string()> systemLocale;
    // An integer drawn uniformly from 0 up to, not including, the bound.
    std::function<std::int64_t(std::int64_t bound)> drawBelow;
    // Puts the desktop's "send to" script in place for the folder; not waited for.
    std::function<void(const std::string& root)> installShareTarget;
  };

  explicit FileServerController(Services services);
  ~FileServerController();
  FileServerController(const FileServerController&) = delete;
  FileServerController& operator=(const FileServerController&) = delete;

  const FileServerState& state() const { return state_; }
  // Every new state, as it is published.
  ui::Stream<FileServerState> changes() const { return changes_.stream(); }

  // The password lives in the secret store: the state holds none until this has run (every
  // operation that needs it runs it first).
  ui::Task<void> ensurePasswordLoaded();

  // Starts and stops run one at a time, in the order asked for.
  ui::Task<void> start();
  ui::Task<void> stop();
  ui::Task<void> toggle();
  ui::Task<void> restart();

  ui::Task<void> ensureDefaultRoot();
  ui::Task<void> setPort(int port);
  ui::Task<void> setCredentials(std::string username, std::string password);
  // Throws FolderRootConflict, changing nothing, when another slot serves an overlapping root.
  ui::Task<void> setRoot(std::string path);
  ui::Task<void> setReadOnly(bool readOnly);
  ui::Task<void> regeneratePassword();
  // Switches remote access; the user's switching off also clears the slot's autostart flag.
  ui::Task<void> setRemoteEnabled(bool on, bool byUser = false);
  // Negative counts as 0: no automatic switch-off.
  ui::Task<void> setRemoteAutoOffMinutes(int minutes);
  // "https://", the relay host, "/fs/", the remote token and "/"; empty without a token.
  std::string remoteUrl() const;
  RemoteAccessAgent* agent() const { return agent_.get(); }

  // Relay choice. Stores the service's relay list, then chooses a relay when none is chosen.
  ui::Task<void> setFsRelays(std::vector<FsRelay> relays);
  std::string preferredRelayHost() const;
  // Only a relay of the list is taken.
  ui::Task<void> selectRelay(std::string address);
  // Measures every relay, makes the fastest (drawn by weight within 80 ms) the preferred one
  // and gives it.
  ui::Task<std::string> detectFastestRelay();
  ui::Task<void> autoSelectRelayIfUnset();
  // The relays in use order: the built-in default first, then the service's; those of the
  // region "ru" first on a device in Russia.
  std::vector<std::string> relayHosts() const;
  static std::vector<std::string> orderRelayHosts(std::vector<std::string> hosts,
                                                  const std::map<std::string, std::string>& regions,
                                                  bool inRussia);

  // Folder shares.
  ui::Task<std::optional<std::string>> addFolderShare(std::string path);
  ui::Task<void> removeFolderShare(std::string id);
  ui::Task<void> setFolderShareEnabled(std::string id);
  ui::Task<void> setFolderShareReadOnly(std::string id, bool readOnly);
  ui::Task<void> regenerateFolderShareToken(std::string id);
  std::optional<FolderShare> shareForPath(const std::string& path) const;
  // Keeps exactly the wanted share agents running.
  ui::Task<void> syncShares();
  RemoteAccessAgent* shareAgent(const std::string& id) const;
  // The slot's next folder sync keeps the local files as those of a device joining the account.
  ui::Task<void> markAccountJoin();

  int trashRetentionDays();
  ui::Task<void> setTrashRetentionDays(int days);
  ui::Task<std::int64_t> refreshTrashSize();
  ui::Task<void> emptyTrash();
  ui::Task<bool> deleteToTrash(std::string path);

  ui::Task<void> setAccount(std::string login, std::string accountSecret, std::string deviceKey,
                            std::string deviceName, std::string preferredRelay);

  // Moves the files into the served folder (or a folder inside it) under free names; gives
  // how many arrived.
  ui::Task<int> importSharedFiles(std::vector<std::string> paths,
                                  std::optional<std::string> targetFolder = {});
  // Writes the text into "Поделиться.txt" (under a free name); 1 when written.
  ui::Task<int> importSharedText(std::string text, std::optional<std::string> targetFolder = {});

  // Stops everything without waiting; changes the index still holds are saved.
  void dispose();

  // ---- Sync with the account's other devices ----
  // One pass; an empty list stands for the peers known from earlier calls.
  ui::Task<void> syncWithDevices(std::vector<std::string> peerSegs, bool force = false);
  ui::Task<void> setSyncEnabled(bool enabled);
  // Forgets what the passes remembered of each device and syncs everything again.
  ui::Task<void> rescanAll();
  // Empties the folder index and the versions and manifests kept per device; files stay.
  ui::Task<void> resetSyncIndex();
  ui::Task<void> noteAccountDisownedThisDevice();
  void noteAccountUnavailable();
  PeerCandidateStore& peerCandidates();

  webdav::WebDavServer* server() const { return server_.get(); }
  std::shared_ptr<FolderIndex> index() const { return index_; }

 private:
  std::string sk(const char* baseKey) const;
  ui::Task<void> persist();
  void setState(FileServerState next);
  ui::Task<void> startBody();
  ui::Task<void> stopBody();
  ui::Task<void> attachIndex();
  std::shared_ptr<FileTrash> trashOrDefault();
  ui::Task<void> writeRunning(bool running);
  void pushFolderTrayNative();
  void pushTraySlotsNative();
  void installShareTarget();
  struct SyncSide;
  SyncSide& sync();
  ui::Task<void> onServerStarted();
  void onServerStopping();
  ui::Task<void> publishDirectEndpoints(std::optional<std::vector<std::string>> lanUrls = {});
  void saveDirectEndpoints();
  void discoverPeersOnLan(std::vector<std::string> missed, std::string token);
  ui::Task<void> discoverPeersOnLanBody(std::vector<std::string> missed, std::string token);
  ui::Task<void> removeSlotKeys(std::vector<std::string> prefixes);
  // The sync switch as the state, the folder watch and the relay agent see it.
  ui::Task<void> followSyncFlag(bool enabled);
  // Wake posts through the main agent, when one runs, after the folder index changed.
  void wakeOtherDevices();

  // Remote access and its self-healing.
  void loadRemoteCode();
  std::string effectiveLang() const;
  ui::Task<void> maybeAutoEnableRemoteOnce();
  ui::Task<void> syncAgent();
  // The slot's peer-to-peer manager; none without an agent or a device key.
  P2pSessionManager* ensureP2p();
  ui::Task<void> syncAgentBody();
  ui::Task<void> stopAgent();
  ui::Task<void> restartAgentHard();
  void syncAutoOffTimer();
  void syncHealthTimer();
  ui::Task<void> onHealthTick();
  ui::Task<void> checkFdExhaustion();
  ui::Task<void> reassertAgentAlive();
  ui::Task<void> probeAddressability(RemoteAccessAgent& agent);
  ui::Task<bool> restartApp(std::string reason);

  // Relay choice.
  std::map<std::string, std::string> relayRegions() const;
  std::map<std::string, std::int64_t> relayWeights() const;
  bool deviceInRussia() const;
  ui::Task<std::vector<std::pair<std::string, std::int64_t>>> measureRelays(
      std::vector<std::string> relays);
  ui::Task<void> setPreferredRelay(std::string address);

  // Folder shares.
  void loadShares();
  ui::Task<void> persistShares();
  ui::Task<void> pruneMissingShares();
  ui::Task<void> startShare(FolderShare share);
  ui::Task<void> stopShare(std::string id);
  void changeShare(const std::string& id, const std::function<void(FolderShare&)>& change);
  ui::Task<void> restartShareAgent(std::string id);
  void setShareStatus(const std::string& id, const std::string& relayHost);
  void setShareConnected(const std::string& id, bool connected);
  std::string shareFullPath(const std::string& subpath) const;

  Services services_;
  FileServerState state_;
  ui::StreamController<FileServerState> changes_;
  bool passwordLoaded_ = false;
  bool disposed_ = false;
  std::unique_ptr<webdav::WebDavServer> server_;
  std::shared_ptr<FolderIndex> index_;
  std::shared_ptr<FileTrash> trash_;
  ui::SerialQueue lifecycle_;
  // What the tray was last sent; shared with the sends still under way.
  struct TraySent {
    std::optional<std::string> folder;
    std::optional<std::string> slots;
  };
  std::shared_ptr<TraySent> traySent_ = std::make_shared<TraySent>();

  std::unique_ptr<RemoteAccessAgent> agent_;
  // Made on first need once the agent runs and the slot has a device key; kept for the
  // controller's life.
  std::shared_ptr<P2pSessionManager> p2p_;
  std::map<std::string, std::unique_ptr<RemoteAccessAgent>> shareAgents_;
  ui::SerialQueue agentChain_;
  ui::Timer autoOffTimer_;
  ui::Timer healthTimer_;
  bool healthTimerOn_ = false;
  std::optional<ui::TimePoint> lastVisibilityCheck_;
  int visibilityMisses_ = 0;
  std::optional<bool> agentSyncFlag_;
  bool relayAutoSelecting_ = false;
  // Callbacks of agents and timers check it: the controller may be gone by then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Made on first use; shared so that its type stays out of this header.
  std::shared_ptr<SyncSide> sync_;
};

// The relay health check's escalation for that many misses in a row.
enum class RelayHealStep { none, reconnect, restartAgent, restartApp };
RelayHealStep relayHealStepFor(int misses);
const char* relayHealStepName(RelayHealStep step);

// The choice among measured relays: the reachable ones within 80 ms of the fastest (only
// those of the region "ru" when the device is in Russia and there are some), drawn by weight
// clamped to 1..1000; nothing when none answered.
std::optional<std::string> pickOptimalRelay(
    std::vector<std::pair<std::string, std::int64_t>> measured,
    const std::map<std::string, std::string>& regions,
    const std::map<std::string, std::int64_t>& weights, bool inRussia,
    const std::function<std::int64_t(std::int64_t)>& drawBelow);

// The folder inside the root that an import goes to: the folder when it resolves inside the
// resolved root, else the root.
std::string destWithin(const std::string& root, const std::optional<std::string>& folder);
// The path in the folder for the name where nothing exists yet: the name itself, else with
// " (2)" to " (9999)" before its extension, else with a number made from the name.
std::string uniqueDest(std::string folder, const std::string& name);

}  // namespace app
