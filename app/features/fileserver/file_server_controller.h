#pragma once

// The file server of one account slot: its settings and state, the serialised start and stop
// of its WebDAV server with the folder index and trash it owns, the account identity, imports
// from other applications and the mirror of its state in the desktop program's tray.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/fileserver/file_server_config.h"
#include "app/features/fileserver/sync_way.h"
#include "ui/loop/serial_queue.h"
#include "ui/loop/stream.h"
#include "ui/loop/task.h"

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
class PeerCandidateStore;
class RoutingRepository;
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
  };

  explicit FileServerController(Services services);
  ~FileServerController();
  FileServerController(const FileServerController&) = delete;
  FileServerController& operator=(const FileServerController&) = delete;

  const FileServerState& state() const { return state_; }
  // Every new state, as it is published.
  ui::Stream<FileServerState> changes() const { return changes_.stream(); }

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
  // Persists the slot's remote-access switch.
  ui::Task<void> setRemoteEnabled(bool on);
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
  // What the relay side supplies: its way to a device, and the wake of the other devices
  // after a local change.
  void setRelaySyncWay(SyncWayDialer dial);
  void setIndexChangedHook(std::function<void()> hook);

  webdav::WebDavServer* server() const { return server_.get(); }
  std::shared_ptr<FolderIndex> index() const { return index_; }

 private:
  std::string sk(const char* baseKey) const;
  ui::Task<void> ensurePasswordLoaded();
  ui::Task<void> persist();
  void setState(FileServerState next);
  ui::Task<void> startBody();
  ui::Task<void> stopBody();
  ui::Task<void> attachIndex();
  std::shared_ptr<FileTrash> trashOrDefault();
  ui::Task<void> writeRunning(bool running);
  void pushFolderTrayNative();
  void pushTraySlotsNative();
  struct SyncSide;
  SyncSide& sync();
  ui::Task<void> onServerStarted();
  void onServerStopping();
  ui::Task<void> publishDirectEndpoints(std::optional<std::vector<std::string>> lanUrls = {});
  void saveDirectEndpoints();
  void discoverPeersOnLan(std::vector<std::string> missed, std::string token);
  ui::Task<void> discoverPeersOnLanBody(std::vector<std::string> missed, std::string token);
  ui::Task<void> removeSlotKeys(std::vector<std::string> prefixes);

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
  // Made on first use; shared so that its type stays out of this header.
  std::shared_ptr<SyncSide> sync_;
};

// The folder inside the root that an import goes to: the folder when it resolves inside the
// resolved root, else the root.
std::string destWithin(const std::string& root, const std::optional<std::string>& folder);
// The path in the folder for the name where nothing exists yet: the name itself, else with
// " (2)" to " (9999)" before its extension, else with a number made from the name.
std::string uniqueDest(std::string folder, const std::string& name);

}  // namespace app
