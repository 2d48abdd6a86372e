// Folder shares of a slot: their stored list, the operations on them and the reconcile that
// keeps exactly one relay agent per enabled share of a running server.

#include <filesystem>
#include <set>

#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "platform/settings/settings_store.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The id stays the same for the life of a share and keys both shareAgents_ and shareStatus; the
// token can be replaced without touching it.
constexpr std::size_t kShareIdLength = 10;
constexpr std::size_t kShareTokenLength = 16;

}  // namespace

// Fills the state directly, without setState. A missing entry is decoded as an empty text.
void FileServerController::loadShares() {
  state_.shares =
      decodeFolderShares(services_.prefs.getString(sk(fskeys::kFolderShares)).value_or(""));
}

// Writes the whole list as it stands in the state, so callers change the state first and persist
// afterwards.
ui::Task<void> FileServerController::persistShares() {
  co_await services_.prefs.setString(sk(fskeys::kFolderShares), encodeFolderShares(state_.shares));
}

std::string FileServerController::shareFullPath(const std::string& subpath) const {
  auto root = normRoot(state_.config.rootPath);
  return subpath.empty() ? root : root + "/" + subpath;
}

// Nothing is returned in two cases: the path lies outside the root, or it lies inside but has no
// share. A disabled share is still found.
std::optional<FolderShare> FileServerController::shareForPath(const std::string& path) const {
  auto sub = subpathUnder(normRoot(state_.config.rootPath), path);
  if (!sub) return std::nullopt;
  for (const auto& share : state_.shares) {
    if (share.subpath == *sub) return share;
  }
  return std::nullopt;
}

// Gives the id of the share for this folder, reusing an existing one, so a folder added twice
// keeps its id and token. An unset root or a blank path ends quietly; a path outside the root also
// puts an error in the state.
ui::Task<std::optional<std::string>> FileServerController::addFolderShare(std::string path) {
  auto root = normRoot(state_.config.rootPath);
  if (root.empty() || trimText(path).empty()) co_return std::nullopt;
  auto sub = subpathUnder(root, path);
  if (!sub) {
    setState(state_.copyWith({.error = "Папка должна быть внутри основной папки"}));
    co_return std::nullopt;
  }
  for (const auto& share : state_.shares) {
    if (share.subpath != *sub) continue;
    // Copied before the await, because enabling the share replaces state_.shares and the reference
    // from the loop would dangle.
    auto id = share.id;
    if (!share.enabled) co_await setFolderShareEnabled(id);
    co_return id;
  }
  // An empty subpath means that the root itself is shared; it has no last part to take a name
  // from, so the root's path is used instead.
  FolderShare share{randString(kShareIdLength),
                    shareBasename(sub->empty() ? root : *sub),
                    *sub,
                    randString(kShareTokenLength),
                    true,
                    true};
  auto shares = state_.shares;
  shares.push_back(share);
  setState(state_.copyWith({.shares = shares}));
  co_await persistShares();
  if (state_.running) {
    co_await syncShares();
  } else {
    co_await start();
  }
  co_return share.id;
}

// Works on a copy and hands it to setState in one go. An unknown id changes no share. Nothing is
// stored here: the callers follow up with persistShares.
void FileServerController::changeShare(const std::string& id,
                                       const std::function<void(FolderShare&)>& change) {
  auto shares = state_.shares;
  for (auto& share : shares) {
    if (share.id == id) change(share);
  }
  setState(state_.copyWith({.shares = shares}));
}

// A running agent is replaced so that the share's new settings reach the relay.
ui::Task<void> FileServerController::restartShareAgent(std::string id) {
  // Without an agent there is nothing to replace; startShare reads the share's current settings
  // whenever it next runs.
  if (!shareAgents_.contains(id)) co_return;
  // The old agent has to go first, since syncShares starts agents only for shares that have none.
  co_await stopShare(id);
  co_await syncShares();
}

ui::Task<void> FileServerController::setFolderShareEnabled(std::string id) {
  changeShare(id, [](FolderShare& share) { share.enabled = true; });
  co_await persistShares();
  if (state_.running) {
    co_await syncShares();
  } else {
    co_await start();
  }
}

ui::Task<void> FileServerController::setFolderShareReadOnly(std::string id, bool readOnly) {
  changeShare(id, [readOnly](FolderShare& share) { share.readOnly = readOnly; });
  co_await persistShares();
  co_await restartShareAgent(id);
}

// The id is kept and only the token changes. A running agent holds its own copy of the old token,
// which is why it has to be restarted.
ui::Task<void> FileServerController::regenerateFolderShareToken(std::string id) {
  changeShare(id, [](FolderShare& share) { share.token = randString(kShareTokenLength); });
  co_await persistShares();
  co_await restartShareAgent(id);
}

// The agent is stopped before the status is erased, because stopShare writes a status entry for
// the id and would otherwise bring the erased one back.
ui::Task<void> FileServerController::removeFolderShare(std::string id) {
  co_await stopShare(id);
  auto shares = state_.shares;
  std::erase_if(shares, [&](const FolderShare& share) { return share.id == id; });
  auto status = state_.shareStatus;
  status.erase(id);
  setState(state_.copyWith({.shares = shares, .shareStatus = status}));
  co_await persistShares();
}

ui::Task<void> FileServerController::pruneMissingShares() {
  auto root = normRoot(state_.config.rootPath);
  if (state_.shares.empty() || root.empty()) co_return;
  std::error_code error;
  // Without this check a root that is missing for a while, such as an unmounted drive, would make
  // every subfolder look deleted and wipe the stored shares.
  if (!fs::is_directory(root, error) || error) co_return;
  // Collected first and removed afterwards, since removeFolderShare replaces the list being
  // walked.
  std::vector<FolderShare> gone;
  for (const auto& share : state_.shares) {
    if (!share.subpath.empty() && !fs::exists(shareFullPath(share.subpath), error)) {
      gone.push_back(share);
    }
  }
  for (const auto& share : gone) {
    if (services_.note) {
      services_.note("[fs][" + services_.slotId + "] ссылка «" + share.name +
                     "» снята: подпапка «" + share.subpath + "» больше не существует");
    }
    co_await removeFolderShare(share.id);
  }
}

// Compares what should run with what does. A share without an agent gets one if it is enabled and
// the server runs; an agent whose share is disabled, or whose server has stopped, is stopped. The
// last loop ends agents whose share has left the list.
ui::Task<void> FileServerController::syncShares() {
  co_await pruneMissingShares();
  bool remoteOk = state_.running;
  std::set<std::string> noted;
  // A copy is walked because the awaits inside let the state's list change.
  for (const auto& share : std::vector<FolderShare>(state_.shares)) {
    noted.insert(share.id);
    bool wanted = share.enabled && remoteOk;
    bool has = shareAgents_.contains(share.id);
    if (wanted && !has) co_await startShare(share);
    if (!wanted && has) co_await stopShare(share.id);
  }
  // The ids are copied out because stopShare erases from shareAgents_.
  std::vector<std::string> running;
  for (const auto& [id, agent] : shareAgents_) running.push_back(id);
  for (const auto& id : running) {
    if (!noted.contains(id)) co_await stopShare(id);
  }
}

// Does nothing if the share already has an agent, so repeated calls do no harm. The share is taken
// by value to stay valid across the awaits. A failure is not passed on to the caller: the share
// just ends up disconnected.
ui::Task<void> FileServerController::startShare(FolderShare share) {
  if (shareAgents_.contains(share.id)) co_return;
  std::error_code error;
  if (!fs::is_directory(shareFullPath(share.subpath), error)) {
    setShareConnected(share.id, false);
    co_return;
  }
  // C++ does not allow co_await inside a catch block, so the failure is noted there and cleaned up
  // after it.
  bool failed = false;
  try {
    auto relays = relayHosts();
    auto preferred = preferredRelayHost();
    // A preferred relay that is not listed goes to the front: a, b with c preferred becomes c, a,
    // b. One that is listed keeps its place and is named only through preferredRelay.
    if (!preferred.empty() && std::find(relays.begin(), relays.end(), preferred) == relays.end()) {
      relays.insert(relays.begin(), preferred);
    }
    std::weak_ptr<bool> alive = alive_;
    RelayAgentConfig config;
    config.deviceId = "folder";
    config.name = share.name;
    config.lang = effectiveLang();
    config.localPort = state_.boundPort;
    // The agent may report after the controller is gone, so alive is checked before this is
    // touched.
    config.onRelay = [this, alive, id = share.id](const std::string& relay) {
      if (!alive.expired()) setShareStatus(id, relay);
    };
    if (!preferred.empty()) config.preferredRelay = preferred;
    config.relays = relays;
    config.slotAddress = state_.slotIdentity();
    config.token = share.token;
    config.share = true;
    config.baseSubpath = share.subpath;
    config.readOnly = share.readOnly;
    config.authUser = state_.config.username;
    config.authPass = state_.config.password;
    // Entered in the map before start() is awaited, so a second call for the same share during the
    // wait returns at the top.
    auto& agent = shareAgents_[share.id];
    agent = std::make_unique<RemoteAccessAgent>(std::move(config), services_.relayTransport);
    co_await agent->start();
    setShareConnected(share.id, true);
    syncHealthTimer();
  } catch (...) {
    failed = true;
  }
  if (failed) co_await stopShare(share.id);
}

ui::Task<void> FileServerController::stopShare(std::string id) {
  auto found = shareAgents_.find(id);
  if (found != shareAgents_.end()) {
    // Moved out and erased before the wait: a call arriving meanwhile finds no agent to stop
    // twice, while this coroutine keeps the object alive until stop() is done.
    auto agent = std::move(found->second);
    shareAgents_.erase(found);
    co_await agent->stop();
  }
  setShareConnected(id, false);
  syncHealthTimer();
}

void FileServerController::setShareStatus(const std::string& id, const std::string& relayHost) {
  if (disposed_) return;
  auto status = state_.shareStatus;
  status[id] = FolderShareStatus{true, relayHost};
  setState(state_.copyWith({.shareStatus = status}));
}

// Changes only the flag and keeps the last relay host, whereas setShareStatus replaces the whole
// entry. An id without an entry gets one.
void FileServerController::setShareConnected(const std::string& id, bool connected) {
  if (disposed_) return;
  auto status = state_.shareStatus;
  status[id].connected = connected;
  setState(state_.copyWith({.shareStatus = status}));
}

// The map keeps ownership. The pointer must not be held across an await, since stopShare can
// destroy the agent meanwhile.
RemoteAccessAgent* FileServerController::shareAgent(const std::string& id) const {
  auto found = shareAgents_.find(id);
  return found == shareAgents_.end() ? nullptr : found->second.get();
}

}  // namespace app
