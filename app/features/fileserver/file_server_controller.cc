/*
 * Runs one slot's WebDAV server and keeps its settings in a single state value. The constructor
 * fills that value from preferences, and the password joins it later from the secret store. A
 * settings operation loads the password, publishes a changed copy of the state through setState,
 * stores it with persist, and restarts a running server if the server reads that setting only when
 * it is built. Start and stop bodies pass through one serial queue and own the server, index and
 * trash between them. Account changes rebuild whatever depends on the device's identity, and
 * disposal hands the remaining objects to background tasks.
 */
#include "app/features/fileserver/file_server_controller.h"

#include <filesystem>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/manual_delete.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/util/text.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/fileserver/index_notes.h"
#include "app/features/fileserver/p2p_session_manager.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultTrashDays = 3;

// Lets logins be compared regardless of surrounding spaces and ASCII case: " Ann@Mail " and
// "ann@mail" match. Letters outside ASCII keep their case.
std::string lowerTrimmed(std::string_view text) { return asciiLowercase(trimText(text)); }

}  // namespace

// Fills the state directly, so nothing is published or sent to the tray yet. The password is
// absent because reading it needs an await. The relay host falls back to the first entry of
// relayHosts, which must therefore give at least one.
FileServerController::FileServerController(Services services) : services_(std::move(services)) {
  auto& prefs = services_.prefs;
  state_.config = loadFileServerConfig(prefs, services_.repo, services_.slotId);
  state_.accountLogin = prefs.getString(sk(fskeys::kAccountLogin)).value_or("");
  state_.deviceKey = prefs.getString(sk(fskeys::kDeviceKey)).value_or("");
  state_.deviceName = prefs.getString(sk(fskeys::kDeviceName)).value_or("");
  state_.syncEnabled = prefs.getBool(sk(fskeys::kSyncDevices)).value_or(true);
  state_.remoteRelayHost = preferredRelayHost();
  if (state_.remoteRelayHost.empty()) state_.remoteRelayHost = relayHosts().front();
  loadRemoteCode();
  loadShares();
}

FileServerController::~FileServerController() { dispose(); }

std::string FileServerController::sk(const char* baseKey) const {
  return services_.repo.scopedKeyFor(baseKey, services_.slotId);
}

// The password lives in the secret store; until something saves the settings, a slot without
// one gets a new one at every load.
ui::Task<void> FileServerController::ensurePasswordLoaded() {
  if (passwordLoaded_) co_return;
  auto stored = co_await services_.repo.getSlotCredential(fskeys::kPass, services_.slotId);
  // Checked again after the await: two callers can wait on the secret store together, and the
  // second to resume would otherwise replace the password with another generated one, or undo one
  // set in the meantime.
  if (passwordLoaded_) co_return;
  passwordLoaded_ = true;
  // Copied only after the await, so settings changed during the wait are kept.
  auto config = state_.config;
  config.password = stored.value_or(genPassword());
  state_.config = config;
}

// Callers must have run ensurePasswordLoaded first, or the password not yet loaded would be
// written over the stored one. The config is copied once, so a change made during the awaits
// cannot mix two versions in one save.
ui::Task<void> FileServerController::persist() {
  const auto config = state_.config;
  auto& prefs = services_.prefs;
  co_await prefs.setString(sk(fskeys::kRoot), config.rootPath);
  co_await prefs.setString(sk(fskeys::kUser), config.username);
  co_await services_.repo.setSlotCredential(fskeys::kPass, services_.slotId, config.password);
  co_await prefs.setInt(sk(fskeys::kPort), config.port);
  co_await prefs.setBool(sk(fskeys::kRemoteEnabled), config.remoteEnabled);
  co_await prefs.setInt(sk(fskeys::kRemoteAutoOff), config.remoteAutoOffMinutes);
  co_await prefs.setBool(sk(fskeys::kReadOnly), config.readOnly);
}

// Coroutines can resume after dispose, when the stream is closed; their states are dropped here.
// The whole state is replaced, so callers build the next one from the current state_ after their
// last await, not from a copy taken before it.
void FileServerController::setState(FileServerState next) {
  if (disposed_) return;
  state_ = std::move(next);
  changes_.add(state_);
  pushFolderTrayNative();
  pushTraySlotsNative();
}

ui::Task<void> FileServerController::start() {
  co_await lifecycle_.run<void>([this] { return startBody(); });
}

ui::Task<void> FileServerController::stop() {
  co_await lifecycle_.run<void>([this] { return stopBody(); });
}

// Decides by the state at the moment of the call, not by what starts or stops still in the queue
// will leave behind.
ui::Task<void> FileServerController::toggle() {
  if (state_.running) {
    co_await stop();
  } else {
    co_await start();
  }
}

// Takes two separate turns in the queue, so another queued start or stop may run between them.
ui::Task<void> FileServerController::restart() {
  co_await stop();
  co_await start();
}

// The key without a slot is common to all slots and holds the last write of any of them; the
// scoped key answers for this slot alone.
ui::Task<void> FileServerController::writeRunning(bool running) {
  co_await services_.prefs.setBool(fskeys::kRunning, running);
  co_await services_.prefs.setBool(sk(fskeys::kRunning), running);
}

ui::Task<void> FileServerController::startBody() {
  // An existing server makes a second start a no-op, so queued duplicates do no harm.
  if (server_) co_return;
  co_await ensurePasswordLoaded();
  auto config = state_.config;
  if (!config.isConfigured()) {
    setState(state_.copyWith({.error = "Выберите папку и задайте пароль"}));
    co_return;
  }
  // With an error code, a missing or unreachable folder yields false instead of an exception and
  // ends as a readable message in the state.
  std::error_code missing;
  if (!fs::is_directory(config.rootPath, missing)) {
    setState(state_.copyWith({.error = "Папка недоступна: " + config.rootPath}));
    co_return;
  }
  installShareTarget();
  std::optional<std::string> failure;
  try {
    webdav::WebDavServerConfig serverConfig;
    // The server gets a snapshot of the settings. A later change of root, port or credentials
    // reaches it only through a restart, while read-only, slot address, trash and index have
    // setters of their own.
    serverConfig.root = normRoot(config.rootPath);
    serverConfig.username = config.username;
    serverConfig.password = config.password;
    serverConfig.basePort = config.port;
    serverConfig.readOnly = config.readOnly;
    serverConfig.slotAddress = state_.slotIdentity();
    serverConfig.bindAddress = services_.bindAddress;
    serverConfig.hashes = services_.hashes;
    auto server = std::make_unique<webdav::WebDavServer>(serverConfig);
    // Stored before attachIndex, which gives the trash and index to server_ only when it is set.
    // Both are attached before listening begins, so the first request already finds them.
    server_ = std::move(server);
    co_await attachIndex();
    co_await server_->start();
    int bound = server_->boundPort();
    // The server may bind another port than the one asked for. If 8080 was configured and 8081 was
    // bound, 8081 is published and stored, and the next start asks for 8081.
    if (bound != config.port) {
      config.port = bound;
      setState(state_.copyWith({.config = config}));
      co_await services_.prefs.setInt(sk(fskeys::kPort), bound);
    }
    setState(state_.copyWith({.running = true,
                              .boundPort = bound,
                              .lanUrls = std::vector<std::string>{},
                              .clearError = true}));
    co_await writeRunning(true);
    co_await onServerStarted();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    if (server_ && !server_->listening()) server_.reset();
    setState(state_.copyWith({.running = false, .error = "Не удалось запустить: " + *failure}));
    co_return;
  }
  // These steps stand outside the try block: trouble with remote access or shares is not reported
  // as a failed start, and the local server stays up.
  co_await maybeAutoEnableRemoteOnce();
  co_await syncAgent();
  co_await syncShares();
}

// Takes things down from the outside in: the remote agents first, then the server they lead to,
// then the index. It also runs when nothing was started, and then just records and publishes the
// stopped state.
ui::Task<void> FileServerController::stopBody() {
  co_await stopAgent();
  // The ids are copied first, because a loop over the map itself would break if an entry were
  // erased while stopShare is awaited.
  std::vector<std::string> shareIds;
  for (const auto& [id, agent] : shareAgents_) shareIds.push_back(id);
  for (const auto& id : shareIds) co_await stopShare(id);
  onServerStopping();
  if (server_) {
    // Moved into a local before the await, so code running meanwhile sees no server instead of one
    // that is shutting down.
    auto server = std::move(server_);
    co_await server->stop();
  }
  // Flushed after the server has stopped, so changes made by its last requests are saved too. The
  // local pointer keeps the index alive until the flush ends.
  if (auto index = std::move(index_)) co_await index->flush();
  trash_.reset();
  co_await writeRunning(false);
  setState(state_.copyWith({.running = false,
                            .lanUrls = std::vector<std::string>{},
                            .remoteConnected = false,
                            .clearError = true}));
}

// The index needs the device's key in the account; the trash only the root.
ui::Task<void> FileServerController::attachIndex() {
  const auto& root = state_.config.rootPath;
  trash_ = std::make_shared<FileTrash>(normRoot(root), trashRetentionDays());
  if (!state_.deviceKey.empty()) {
    FolderIndex::Options options;
    options.supportDir = services_.supportDir;
    options.hashes = services_.hashes;
    options.offLoop = WorkerPool::shared().offLoop();
    options.notes = indexNotesToErrorLog();
    index_ = std::make_shared<FolderIndex>(state_.deviceKey, normRoot(root), std::move(options));
  } else {
    index_.reset();
  }
  // Without a server the objects are only kept in the members. With one, as when the account
  // changes the device key, it switches to the new objects without a restart.
  if (server_) {
    server_->setTrash(trash_);
    server_->setIndex(index_);
  }
  // Nothing above awaits; this statement is what makes the function a coroutine that can return a
  // Task.
  co_return;
}

// Tries three places in order: the old root, the default folder, then a folder in the app's
// documents. A root already chosen is left alone.
ui::Task<void> FileServerController::ensureDefaultRoot() {
  co_await ensurePasswordLoaded();
  if (!state_.config.rootPath.empty()) co_return;
  auto& repo = services_.repo;
  const auto& slot = services_.slotId;
  auto legacy = legacyRootPath(repo, slot);
  // An old root that clashes with another slot's is passed over, so two slots do not end up
  // serving the same files.
  if (legacy && conflictingSlotRoot(services_.prefs, repo, slot, *legacy)) legacy.reset();
  std::string root;
  if (legacy) {
    root = *legacy;
  } else if (auto made =
                 ensureDir(defaultRootPath(folderNameFor(repo, slot, "Orvandel Connect")))) {
    root = *made;
  } else if (services_.documentsDir) {
    if (auto documents = services_.documentsDir()) {
      root =
          ensureDir(*documents + "/" + folderNameFor(repo, slot, "Orvandel Connect")).value_or("");
    }
  }
  // When no folder could be made, nothing is stored, and a later call tries all the places again.
  if (root.empty()) co_return;
  setState(state_.copyWith({.config = state_.config.copyWith({.rootPath = root})}));
  co_await persist();
  installShareTarget();
  // Only an old folder's files count as joining: the default folder's are taken as they are.
  if (legacy && hasRealContent(root)) co_await markAccountJoin();
}

void FileServerController::installShareTarget() {
  if (services_.installShareTarget) services_.installShareTarget(state_.config.rootPath);
}

ui::Task<void> FileServerController::setPort(int port) {
  co_await ensurePasswordLoaded();
  setState(state_.copyWith({.config = state_.config.copyWith({.port = port})}));
  co_await persist();
  if (state_.running) co_await restart();
}

// Name and password change in one published state, so listeners never see the new name beside the
// old password.
ui::Task<void> FileServerController::setCredentials(std::string username, std::string password) {
  co_await ensurePasswordLoaded();
  setState(state_.copyWith(
      {.config = state_.config.copyWith({.username = username, .password = password})}));
  co_await persist();
  if (state_.running) co_await restart();
}

ui::Task<void> FileServerController::setRoot(std::string path) {
  co_await ensurePasswordLoaded();
  if (auto other = conflictingSlotRoot(services_.prefs, services_.repo, services_.slotId, path)) {
    throw FolderRootConflict(*other);
  }
  // Must be computed before setState replaces the old root. Normalised paths are compared, so the
  // same folder in another spelling that normalises alike is not taken for a move.
  bool moved = normRoot(state_.config.rootPath) != normRoot(path);
  setState(state_.copyWith({.config = state_.config.copyWith({.rootPath = path})}));
  co_await persist();
  installShareTarget();
  // Files already there are this device's own: the first sync keeps them as a joining device.
  if (moved && hasRealContent(path)) co_await markAccountJoin();
  if (state_.running) co_await restart();
}

ui::Task<void> FileServerController::setReadOnly(bool readOnly) {
  if (readOnly == state_.config.readOnly) co_return;
  co_await ensurePasswordLoaded();
  setState(state_.copyWith({.config = state_.config.copyWith({.readOnly = readOnly})}));
  co_await persist();
  // Applied to the live server, so connections are not cut by a restart.
  if (server_) server_->setReadOnly(readOnly);
}

ui::Task<void> FileServerController::regeneratePassword() {
  co_await ensurePasswordLoaded();
  setState(state_.copyWith({.config = state_.config.copyWith({.password = genPassword()})}));
  co_await persist();
  if (state_.running) co_await restart();
}

ui::Task<void> FileServerController::markAccountJoin() {
  co_await services_.prefs.setBool(sk(fskeys::kJoinPending), true);
}

int FileServerController::trashRetentionDays() {
  // The default serves only when nothing is stored; a stored 0 stays 0.
  return static_cast<int>(
      services_.prefs.getInt(sk(fskeys::kTrashDays)).value_or(kDefaultTrashDays));
}

// Negative values become 0, so -5 is stored as 0. The number is stored even without a root and is
// used when the trash is next made.
ui::Task<void> FileServerController::setTrashRetentionDays(int days) {
  days = std::max(days, 0);
  co_await services_.prefs.setInt(sk(fskeys::kTrashDays), days);
  if (state_.config.rootPath.empty()) co_return;
  // The retention is given at construction, so a new number needs a new trash object, which the
  // running server must be handed as well.
  trash_ = std::make_shared<FileTrash>(normRoot(state_.config.rootPath), days);
  if (server_) server_->setTrash(trash_);
  setState(state_);
}

// With no trash attached, as after a stop, a temporary object over the same root is given and not
// kept in trash_.
std::shared_ptr<FileTrash> FileServerController::trashOrDefault() {
  if (trash_) return trash_;
  return std::make_shared<FileTrash>(normRoot(state_.config.rootPath), kDefaultTrashDays);
}

ui::Task<std::int64_t> FileServerController::refreshTrashSize() {
  if (state_.config.rootPath.empty()) co_return 0;
  // The shared pointer returned here lives until the whole expression ends, so the trash survives
  // the await even if trash_ is replaced meanwhile.
  auto bytes = co_await trashOrDefault()->sizeBytes();
  setState(state_.copyWith({.trashBytes = bytes}));
  co_return bytes;
}

ui::Task<void> FileServerController::emptyTrash() {
  if (!state_.config.rootPath.empty()) co_await trashOrDefault()->empty();
  co_await refreshTrashSize();
}

// Works with the server stopped too: the trash is then made for this one call and the index passed
// on is null. Gives false when no root is chosen.
ui::Task<bool> FileServerController::deleteToTrash(std::string path) {
  if (state_.config.rootPath.empty()) co_return false;
  auto trash =
      trash_ ? trash_
             : std::make_shared<FileTrash>(normRoot(state_.config.rootPath), trashRetentionDays());
  co_return co_await deleteToTrashAndMarkIndex(path, index_.get(), *trash);
}

ui::Task<void> FileServerController::setAccount(std::string login, std::string accountSecret,
                                                std::string deviceKey, std::string deviceName,
                                                std::string preferredRelay) {
  co_await ensurePasswordLoaded();
  auto& repo = services_.repo;
  auto wanted = lowerTrimmed(login);
  // An empty login belongs to nobody and skips the ownership check. Otherwise a login held by
  // another slot ends the call before anything is changed, which keeps the folders of two accounts
  // from merging.
  if (!wanted.empty()) {
    for (const auto& slot : repo.listAccountSlots()) {
      if (slot.clientId != services_.slotId && lowerTrimmed(slot.email) == wanted) {
        if (services_.note) {
          services_.note("setAccount: слоту " + services_.slotId +
                         " пытались применить личность \"" + asciiLowercase(login) +
                         "\", которой владеет ДРУГОЙ слот — отклонено (защита от слияния папок)");
        }
        co_return;
      }
    }
  }
  auto& prefs = services_.prefs;
  // An empty relay or secret means "keep the present one", so neither counts as a change.
  bool relayChanged = !preferredRelay.empty() &&
                      preferredRelay != prefs.getString(sk(fskeys::kPreferredRelay)).value_or("");
  if (relayChanged) co_await prefs.setString(sk(fskeys::kPreferredRelay), preferredRelay);
  bool secretChanged = !accountSecret.empty() && accountSecret != state_.config.password;
  // Repeated calls with the same identity stop here, sparing restarts of the server and agents.
  // While accountSynced is still false, even an identical call goes through, so that the flag gets
  // set.
  if (login == state_.accountLogin && deviceKey == state_.deviceKey &&
      deviceName == state_.deviceName && state_.accountSynced && !secretChanged && !relayChanged) {
    co_return;
  }
  // Taken before setState, since the comparisons below need the identity from before the change.
  auto oldToken = state_.remoteToken();
  auto oldKey = state_.deviceKey;
  auto oldName = state_.deviceName;
  auto config = state_.config;
  if (secretChanged) config = config.copyWith({.username = "skelvan", .password = accountSecret});
  FileServerState::Change change{.config = config,
                                 .accountLogin = login,
                                 .deviceKey = deviceKey,
                                 .deviceName = deviceName,
                                 .accountSynced = true,
                                 .clearError = true};
  if (relayChanged) change.remoteRelayHost = preferredRelay;
  setState(state_.copyWith(change));

  co_await prefs.setString(sk(fskeys::kAccountLogin), login);
  auto trimmed = std::string(trimText(login));
  if (!trimmed.empty()) {
    for (const auto& slot : repo.listAccountSlots()) {
      // Only a slot without an email gets the login; one already recorded is not overwritten.
      if (slot.clientId == services_.slotId && slot.email.empty()) {
        co_await repo.updateSlotMeta(services_.slotId, trimmed);
      }
    }
  }
  // An empty key or name changes the state alone; the stored value remains and is what the
  // constructor reads next time.
  if (!deviceKey.empty()) co_await prefs.setString(sk(fskeys::kDeviceKey), deviceKey);
  if (!deviceName.empty()) co_await prefs.setString(sk(fskeys::kDeviceName), deviceName);
  if (secretChanged) {
    co_await persist();
    if (state_.running) co_await restart();
  }
  // The index is built for one device key, so a changed key needs a new index on the running
  // server.
  if (deviceKey != oldKey && server_) co_await attachIndex();
  bool identityChanged =
      state_.remoteToken() != oldToken || deviceKey != oldKey || deviceName != oldName;
  if (identityChanged && server_) server_->setSlotAddress(state_.slotIdentity());
  // Only an agent already running is replaced, so that it takes up the new identity or relay; with
  // none running, this block starts none.
  if ((identityChanged || relayChanged) && agent_) {
    co_await stopAgent();
    co_await syncAgent();
  }
  co_await syncShares();
  syncHealthTimer();
  co_await autoSelectRelayIfUnset();
  // Reported last, once the relay is stored and the agents have been brought into line.
  if (relayChanged && services_.onPreferredRelay) services_.onPreferredRelay(preferredRelay);
}

// Changes the index has not saved yet would be lost with it: they are saved here, in the
// background, since disposal does not wait.
void FileServerController::dispose() {
  // The destructor calls this again after an explicit dispose, and the second call must do
  // nothing.
  if (disposed_) return;
  // Set first, so states published by the steps below or by coroutines resuming later are ignored.
  // Resetting alive_ next tells callbacks of agents and timers that the controller is gone.
  disposed_ = true;
  alive_.reset();
  autoOffTimer_.cancel();
  healthTimer_.cancel();
  // The agent moves into the task that stops it, and the task captures nothing of the controller,
  // so it can finish after the controller is destroyed. The share agents, peer-to-peer manager,
  // server and index below are handed over the same way.
  if (agent_)
    ui::runToEnd([agent = std::shared_ptr<RemoteAccessAgent>(
                      std::move(agent_))]() -> ui::Task<void> { co_await agent->stop(); });
  // The exchange empties the member map before the loop, so the map being walked is a separate one
  // that nothing else can change.
  for (auto& [id, agent] : std::exchange(shareAgents_, {})) {
    ui::runToEnd([agent = std::shared_ptr<RemoteAccessAgent>(
                      std::move(agent))]() -> ui::Task<void> { co_await agent->stop(); });
  }
  if (auto p2p = std::move(p2p_)) {
    ui::runToEnd([p2p]() -> ui::Task<void> { co_await p2p->stopAll(); });
  }
  onServerStopping();
  sync_.reset();
  if (server_) {
    ui::runToEnd([server = std::shared_ptr<webdav::WebDavServer>(
                      std::move(server_))]() -> ui::Task<void> { co_await server->stop(); });
  }
  if (index_) {
    ui::runToEnd([index = std::move(index_)]() -> ui::Task<void> { co_await index->flush(); });
  }
  changes_.close();
}

}  // namespace app
