#include "app/features/fileserver/indexed_sync_service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/service_dirs.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "app/features/fileserver/folder_flushes.h"
#include "app/features/fileserver/sync_paths.h"
#include "app/features/fileserver/sync_placement.h"
#include "ui/loop/future.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr int kFallbackRetentionDays = 3;

int depthOf(const std::string& path) {
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

std::string remoteUrlOf(const std::string& baseUrl, const std::string& path) {
  std::string url = withTrailingSlash(baseUrl);
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    url += encodeUriComponent(std::string_view(path).substr(start, slash - start));
    if (slash == std::string::npos) break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

bool underLiveFile(const GlobalIndex& global, const std::string& path) {
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const auto* ancestor = global.find(path.substr(0, slash));
    if (ancestor && !ancestor->entry->deleted && !ancestor->entry->isDir) return true;
  }
  return false;
}

std::optional<std::int64_t> modifiedMs(const fs::path& file) {
  std::error_code error;
  auto time = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  return std::chrono::floor<std::chrono::milliseconds>(since).count();
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

struct IndexedSyncService::Pass {
  std::string root;
  Progress onProgress;
  std::vector<GlobalPeer> peers;
  std::unordered_map<std::string, const GlobalPeer*> peerOf;
  std::unordered_map<std::string, IndexEntry> own;
  GlobalIndex global;
  std::vector<std::string> files;
  std::size_t cursor = 0;
  std::vector<std::pair<std::string, DirOp>> dirPlan;
  // Paths of live files by content hash, for copies instead of downloads; made when a pass
  // first needs it, which most do not.
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> twins;
  std::set<std::string> claimedNames;
  // Paths whose local item lost to another kind and went to the trash.
  std::set<std::string> cleared;
  FolderFlushes flushes;
  // Placed files waiting for their names to reach the disk before the index records them: a
  // count, not a future each, which would weigh on a pass of many files.
  std::size_t recording = 0;
  std::optional<ui::Completer<void>> allRecorded;
  IndexedSyncResult result;
  std::string lastError;
  std::int64_t totalBytes = 0;
  std::int64_t doneBytes = 0;
  std::int64_t startMs = 0;

  fs::path local(const std::string& path) const { return fs::path(root + "/" + path); }
};

IndexedSyncService::IndexedSyncService(bool joinPending, FolderIndex& index,
                                       std::optional<FileTrash> trash, FileHashCache& hashes,
                                       std::function<std::int64_t()> nowMs)
    : joinPending_(joinPending),
      index_(index),
      trash_(trash ? std::move(*trash) : FileTrash(index.root(), kFallbackRetentionDays)),
      hashes_(hashes),
      nowMs_(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(wallClockMs)) {}

ui::Task<IndexedSyncResult> IndexedSyncService::syncGlobal(std::string root, Progress onProgress,
                                                           std::vector<GlobalPeer> peers) {
  auto pass = std::make_shared<Pass>();
  pass->root = std::move(root);
  pass->onProgress = std::move(onProgress);
  pass->peers = std::move(peers);
  // A named function: g++ 12 destroys a temporary of a co_await expression twice.
  std::function<ui::Task<IndexedSyncResult>()> work = [this, pass] { return run(*pass); };
  co_return co_await index_.exclusive<IndexedSyncResult>(std::move(work));
}

// One pass, holding the index's turn so that no scan sees a file half applied.
ui::Task<IndexedSyncResult> IndexedSyncService::run(Pass& pass) {
  // Staged files are left only by a process that ended in a pass; the first pass after the
  // start, which does not yet know what changed, looks at the whole tree anyway.
  if (!index_.changesCovered()) removeStaleIncoming(pass.root);
  co_await index_.scanChangesInTurn();
  if (pass.peers.empty()) co_return pass.result;
  pass.startMs = nowMs_();

  {
    // The inputs of the winner computation live only as long as it runs.
    // Pointers into the pass's snapshot: its nodes stay put until the pass ends.
    std::vector<const IndexEntry*> own;
    own.reserve(index_.entries().size());
    pass.own.reserve(index_.entries().size());
    for (const auto& entry : index_.entries()) {
      own.push_back(&pass.own.emplace(entry.path, entry).first->second);
    }
    GlobalIndex::PeerEntries peerEntries;
    for (const auto& peer : pass.peers) {
      pass.peerOf.emplace(peer.device, &peer);
      peerEntries.emplace_back(peer.device, &peer.index.files);
    }
    pass.global = GlobalIndex::compute(index_.device(), own, peerEntries, pass.startMs);
  }

  for (auto& need : pass.global.needFor(pass.own, index_.device())) {
    // A path that is not a plain relative path could be joined outside the root.
    if (!isSafeRelativePath(need.path) || index_.isIgnoredPath(need.path)) continue;
    // What lies in a folder that lost to a file goes with that folder.
    if (!need.winner->entry->deleted && underLiveFile(pass.global, need.path)) continue;
    auto mine = pass.own.find(need.path);
    const IndexEntry* ownEntry = mine == pass.own.end() ? nullptr : &mine->second;
    bool ownLiveDir = ownEntry && ownEntry->isDir && !ownEntry->deleted;
    if (!need.winner->entry->isDir && !ownLiveDir) {
      pass.files.push_back(need.path);
      continue;
    }
    auto op = planDir(pass, need.path, ownEntry, *need.winner);
    if (op != DirOp::none) pass.dirPlan.emplace_back(need.path, op);
  }

  co_await execDirs(pass, true);

  for (const auto& path : pass.files) {
    auto mine = pass.own.find(path);
    const auto& winner = *pass.global.find(path)->entry;
    bool winnerLive = !winner.deleted;
    if (mine == pass.own.end()) {
      if (winnerLive) pass.totalBytes += winner.size;
      continue;
    }
    const auto& ownEntry = mine->second;
    auto order = ownEntry.version.compareTo(winner.version);
    if (winnerLive && winner.hash != ownEntry.hash &&
        (order == VvOrder::older || order == VvOrder::concurrent)) {
      pass.totalBytes += winner.size;
    } else if (!ownEntry.deleted && winner.hash != ownEntry.hash && order == VvOrder::newer) {
      pass.totalBytes += ownEntry.size;
    }
  }
  reportProgress(pass);

  // New paths first: a renamed or copied file finds its local twin before anything of the pass
  // goes to the trash.
  auto firstKnown =
      std::stable_partition(pass.files.begin(), pass.files.end(), [&](const std::string& path) {
        return !pass.own.count(path) && !pass.global.find(path)->entry->deleted;
      });
  for (auto end : {static_cast<std::size_t>(firstKnown - pass.files.begin()), pass.files.size()}) {
    std::vector<ui::Future<void>> running;
    for (int i = 0; i < workers; ++i) running.push_back(ui::start(worker(pass, end)));
    for (auto& done : running) co_await done;
  }
  pass.flushes.flushAll();
  if (pass.recording > 0) {
    pass.allRecorded.emplace();
    auto recorded = pass.allRecorded->future();
    co_await recorded;
  }

  convergeVectors(pass);
  co_await execDirs(pass, false);
  pass.doneBytes = pass.totalBytes;
  reportProgress(pass);

  // The peers' indexes and the winners are done with; freed before the index is written out,
  // so that the pass's copies of every path and the written text never meet.
  pass.global = {};
  pass.own = {};
  pass.files = {};
  pass.twins.reset();
  for (auto& peer : pass.peers) peer.index.files = {};

  index_.gcTombstones();
  co_await trash_.gc();
  co_await gcConflicts(pass);
  co_await index_.flush();
  co_return pass.result;
}

IndexedSyncService::DirOp IndexedSyncService::planDir(Pass& pass, const std::string& path,
                                                      const IndexEntry* own,
                                                      const GlobalEntry& winner) {
  const auto& theirs = *winner.entry;
  if (!own) {
    if (!theirs.deleted) return DirOp::mkdirLocal;
    index_.applyRemoteDelete(path, theirs.version, "", true);
    return DirOp::none;
  }
  auto order = own->version.compareTo(theirs.version);
  bool ownLoses =
      order == VvOrder::older || (order == VvOrder::concurrent &&
                                  !laterActionWins(*own, index_.device(), theirs, winner.device));
  if (own->deleted == theirs.deleted) {
    // A file that became a folder, or the reverse: the loser goes to the trash.
    if (!own->deleted && own->isDir != theirs.isDir) {
      return ownLoses ? DirOp::replaceLocal : DirOp::none;
    }
    index_.mergeVersion(path, theirs.version);
    return DirOp::none;
  }
  if (!ownLoses) return DirOp::none;
  return theirs.deleted ? DirOp::rmLocal : DirOp::mkdirLocal;
}

ui::Task<void> IndexedSyncService::execDirs(Pass& pass, bool creations) {
  std::vector<std::pair<std::string, DirOp>> plan;
  for (const auto& [path, op] : pass.dirPlan) {
    if (creations == (op != DirOp::rmLocal)) plan.emplace_back(path, op);
  }
  std::stable_sort(plan.begin(), plan.end(), [creations](const auto& a, const auto& b) {
    return creations ? depthOf(a.first) < depthOf(b.first) : depthOf(a.first) > depthOf(b.first);
  });
  for (const auto& [path, op] : plan) {
    const auto& winner = *pass.global.find(path)->entry;
    const auto& version = winner.version;
    if (!creations) {
      deleteLocalDir(pass, path, version);
      continue;
    }
    if (op == DirOp::replaceLocal) {
      if (!co_await trash_.moveIn(pass.local(path).string())) continue;
      ++pass.result.removed;
      if (!winner.isDir) {
        // The winning file is placed by the workers as if nothing had been here.
        pass.cleared.insert(path);
        pass.files.push_back(path);
        continue;
      }
    }
    std::error_code error;
    fs::create_directories(pass.local(path), error);
    if (error || !fs::is_directory(pass.local(path))) continue;
    std::optional<IndexEntry> before;
    if (const auto* entry = index_[path]) before = *entry;
    index_.applyRemoteDir(path, version);
    if (before) index_.mergeVersion(path, before->version);
  }
  co_return;
}

// Only an empty directory goes: anything left in it, ignored content included, is the user's
// and keeps the directory and its entry.
void IndexedSyncService::deleteLocalDir(Pass& pass, const std::string& path,
                                        const VersionVector& version) {
  auto local = pass.local(path);
  std::error_code error;
  auto status = fs::symlink_status(local, error);
  if (!fs::exists(status)) {
    index_.applyRemoteDelete(path, version, "", true);
    return;
  }
  if (!fs::is_directory(status)) return;
  if (!fs::is_empty(local, error) || error) return;
  if (!fs::remove(local, error) || error) return;
  ++pass.result.removed;
  index_.applyRemoteDelete(path, version, "", true);
}

ui::Task<void> IndexedSyncService::worker(Pass& pass, std::size_t end) {
  while (pass.cursor < end) {
    const std::string& path = pass.files[pass.cursor++];
    const GlobalEntry& winner = *pass.global.find(path);
    auto peer = pass.peerOf.find(winner.device);
    if (peer == pass.peerOf.end()) continue;
    auto mine = pass.own.find(path);
    const IndexEntry* own =
        mine == pass.own.end() || pass.cleared.count(path) ? nullptr : &mine->second;
    try {
      co_await reconcile(pass, *peer->second, path, own, winner);
    } catch (const std::exception& e) {
      noteFailure(pass, path, e.what(), winner.device);
    }
  }
}

ui::Task<void> IndexedSyncService::reconcile(Pass& pass, const GlobalPeer& peer,
                                             const std::string& path, const IndexEntry* own,
                                             const GlobalEntry& winner) {
  const auto& theirs = *winner.entry;
  if (!own) {
    if (theirs.deleted) {
      index_.applyRemoteDelete(path, theirs.version);
      co_return;
    }
    std::optional<std::int64_t> ancestorDeletedAt;
    for (auto slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const auto* ancestor = index_[path.substr(0, slash)];
      if (ancestor && ancestor->deleted) {
        ancestorDeletedAt =
            std::max(ancestorDeletedAt.value_or(ancestor->deletedAtMs), ancestor->deletedAtMs);
      }
    }
    bool folderDeletedLater = ancestorDeletedAt && *ancestorDeletedAt >= theirs.mtimeMs;
    if (folderDeletedLater || index_.isIgnoredPath(path)) {
      // The local deletion of the folder outranks the older remote file. That deletion never
      // saw a file this device never had, and a fast clock may have dated it after the file:
      // the name goes with the folder, the content stays beside it.
      if (folderDeletedLater) co_await keepAsConflictCopy(pass, peer, path, winner);
      index_.applyRemoteDelete(path, theirs.version.bump(index_.device(), nowMs_()), theirs.hash,
                               theirs.isDir);
      co_return;
    }
    if (co_await copyFromLocalTwin(pass, path, own, winner)) co_return;
    co_await download(pass, peer, path, own, winner);
    co_return;
  }
  auto order = own->version.compareTo(theirs.version);
  if (order == VvOrder::equal) co_return;
  if (!own->deleted && !theirs.deleted && !own->hash.empty() && own->hash == theirs.hash) {
    if (order != VvOrder::newer) index_.mergeVersion(path, theirs.version);
    co_return;
  }
  if (order == VvOrder::newer) co_return;
  if (order == VvOrder::older) {
    if (theirs.deleted) {
      if (!keepOnJoin(pass, path, theirs.version)) {
        co_await deleteLocal(pass, path, own, theirs.version);
      }
    } else {
      co_await download(pass, peer, path, own, winner);
    }
    co_return;
  }
  co_await resolveConflict(pass, peer, path, *own, winner);
}

// What the scan saw at the path, as the index recorded it.
static LocalState scannedState(const IndexEntry* own) {
  if (!own || own->deleted) return {};
  return {.present = true, .isDir = own->isDir, .size = own->size, .mtimeMs = own->mtimeMs};
}

ui::Task<bool> IndexedSyncService::placeIncoming(Pass& pass, const std::string& staged,
                                                 const std::string& path, const IndexEntry* own,
                                                 const GlobalEntry& winner) {
  // Arguments as named values: g++ 12 mishandles temporaries inside a co_await expression.
  std::function<fs::path()> conflictPath = [&] {
    auto name = claimConflictName(pass, path, winner.device);
    ++pass.result.conflicts;
    return pass.local(name);
  };
  auto local = pass.local(path);
  auto seen = scannedState(own);
  if (changedSince(local, seen, nowMs_()) && !winner.entry->hash.empty()) {
    // What appeared meanwhile may be the same content (a conflict copy made by this pass).
    auto now = co_await hashes_.hashOf(local.string());
    if (now == winner.entry->hash) {
      removeQuietly(staged);
      co_return true;
    }
  }
  auto placement =
      co_await placeFetched(trash_, staged, local, seen, nowMs_(), std::move(conflictPath));
  co_return placement == Placement::placed;
}

ui::Task<void> IndexedSyncService::download(Pass& pass, const GlobalPeer& peer,
                                            const std::string& path, const IndexEntry* own,
                                            const GlobalEntry& winner) {
  auto local = pass.local(path);
  auto staged = co_await fetchStaged(peer, path, local, winner);
  co_await placeDownload(pass, staged, path, own, winner, std::nullopt);
}

// The copy is not entered in the index: the next scan records it as a new file of this device.
ui::Task<void> IndexedSyncService::keepAsConflictCopy(Pass& pass, const GlobalPeer& peer,
                                                      const std::string& path,
                                                      const GlobalEntry& winner) {
  std::function<fs::path()> conflictPath = [&] {
    return pass.local(claimConflictName(pass, path, winner.device));
  };
  auto copy = conflictPath();
  auto staged = co_await fetchStaged(peer, path, copy, winner);
  LocalState nothing;
  try {
    co_await placeFetched(trash_, staged, copy, nothing, nowMs_(), std::move(conflictPath));
  } catch (...) {
    removeQuietly(staged);
    throw;
  }
  auto named = pass.flushes.coveringNow(copy.parent_path());
  co_await named;
  ++pass.result.downloaded;
  ++pass.result.conflicts;
  pass.doneBytes += winner.entry->size;
  reportProgress(pass);
}

// The client writes "<staged>.part" and renames it to the staged name, which the index ignores
// too; the staged file takes the local path only after the checks of `placeIncoming`.
ui::Task<std::string> IndexedSyncService::fetchStaged(const GlobalPeer& peer,
                                                      const std::string& path, fs::path local,
                                                      const GlobalEntry& winner) {
  const auto& theirs = *winner.entry;
  fs::create_directories(local.parent_path());
  std::string staged = stagedPathFor(local).string();
  WebDavDownloadOptions options;
  if (!theirs.hash.empty()) options.expectedHash = theirs.hash;
  options.expectedSize = theirs.size;
  auto url = remoteUrlOf(peer.baseUrl, path);
  co_await peer.client->download(url, staged, options);
  co_return staged;
}

ui::Task<void> IndexedSyncService::placeDownload(Pass& pass, std::string staged,
                                                 const std::string& path, const IndexEntry* own,
                                                 const GlobalEntry& winner,
                                                 std::optional<VersionVector> alsoSeen) {
  const auto& theirs = *winner.entry;
  bool placed = false;
  try {
    placed = co_await placeIncoming(pass, staged, path, own, winner);
  } catch (...) {
    removeQuietly(staged);
    throw;
  }
  pass.doneBytes += theirs.size;
  if (!placed) {
    reportProgress(pass);
    if (alsoSeen) index_.mergeVersion(path, *alsoSeen);
    co_return;
  }
  ++pass.result.downloaded;
  reportProgress(pass);
  recordOnceNamed(pass, path, winner, std::move(alsoSeen));
}

void IndexedSyncService::recordOnceNamed(Pass& pass, const std::string& path,
                                         const GlobalEntry& winner,
                                         std::optional<VersionVector> alsoSeen) {
  auto named = pass.flushes.covering(pass.local(path).parent_path());
  ++pass.recording;
  ui::start(record(pass, path, winner, std::move(alsoSeen), named));
}

// A power cut may still undo a name that is not on the disk: an index that recorded it would
// take the file for deleted here and send the deletion to the other devices.
ui::Task<void> IndexedSyncService::record(Pass& pass, std::string path, const GlobalEntry& winner,
                                          std::optional<VersionVector> alsoSeen,
                                          ui::Future<void> named) {
  const auto& theirs = *winner.entry;
  try {
    co_await named;
    auto local = pass.local(path).string();
    co_await index_.applyRemoteAsync(path, theirs, local);
    if (alsoSeen) index_.mergeVersion(path, *alsoSeen);
    if (pass.twins && !theirs.hash.empty()) (*pass.twins)[theirs.hash].push_back(path);
  } catch (const std::exception& e) {
    noteFailure(pass, path, e.what(), winner.device);
  }
  if (--pass.recording == 0 && pass.allRecorded) pass.allRecorded->complete();
}

ui::Task<bool> IndexedSyncService::copyFromLocalTwin(Pass& pass, const std::string& path,
                                                     const IndexEntry* own,
                                                     const GlobalEntry& winner) {
  const auto& theirs = *winner.entry;
  if (theirs.hash.empty()) co_return false;
  if (!pass.twins) {
    pass.twins.emplace();
    for (const auto& entry : index_.live()) {
      if (!entry.isDir && !entry.hash.empty()) (*pass.twins)[entry.hash].push_back(entry.path);
    }
  }
  auto found = pass.twins->find(theirs.hash);
  if (found == pass.twins->end()) co_return false;
  auto candidates = found->second;
  for (const auto& candidate : candidates) {
    const auto* entry = index_[candidate];
    if (!entry || entry->deleted || entry->isDir || entry->hash != theirs.hash ||
        entry->size != theirs.size) {
      continue;
    }
    auto file = pass.local(candidate);
    if (!fs::is_regular_file(file)) continue;
    if (co_await hashes_.hashOf(file.string()) != theirs.hash) continue;
    auto local = pass.local(path);
    std::string staged = stagedPathFor(local).string();
    bool placed = false;
    try {
      fs::create_directories(local.parent_path());
      fs::copy_file(file, staged, fs::copy_options::overwrite_existing);
      co_await flushToDisk(staged);
      placed = co_await placeIncoming(pass, staged, path, own, winner);
    } catch (const std::exception&) {
      removeQuietly(staged);
      co_return false;
    }
    if (placed) recordOnceNamed(pass, path, winner, std::nullopt);
    co_return true;
  }
  co_return false;
}

ui::Task<void> IndexedSyncService::deleteLocal(Pass& pass, const std::string& path,
                                               const IndexEntry* own,
                                               const VersionVector& version) {
  auto local = pass.local(path);
  std::error_code error;
  auto status = fs::symlink_status(local, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    // An edit made after the scan outlives the deletion: the next scan versions it.
    if (changedSince(local, scannedState(own), nowMs_())) co_return;
    if (!co_await trash_.moveIn(local.string())) co_return;
    ++pass.result.removed;
  }
  index_.applyRemoteDelete(path, version, "");
}

bool IndexedSyncService::keepOnJoin(Pass& pass, const std::string& path,
                                    const VersionVector& version) {
  if (!joinPending_) return false;
  std::error_code error;
  if (!fs::is_regular_file(pass.local(path), error)) return false;
  index_.reintroduce(path, version);
  return true;
}

ui::Task<void> IndexedSyncService::resolveConflict(Pass& pass, const GlobalPeer& peer,
                                                   const std::string& path, const IndexEntry& own,
                                                   const GlobalEntry& winner) {
  const auto& theirs = *winner.entry;
  if ((own.deleted && theirs.deleted) ||
      laterActionWins(own, index_.device(), theirs, winner.device)) {
    index_.mergeVersion(path, theirs.version);
    co_return;
  }
  if (theirs.deleted && keepOnJoin(pass, path, theirs.version)) co_return;
  // The winning file is fetched before anything changes here: a peer lost mid-transfer leaves
  // the folder as it was.
  std::optional<std::string> staged;
  auto local = pass.local(path);
  if (!theirs.deleted) staged = co_await fetchStaged(peer, path, local, winner);
  // The same copy may exist already: the other device kept this content under that name.
  const auto* kept = pass.global.find(conflictNameFor(path, index_.device()));
  bool alreadyKept = kept && !kept->entry->deleted && !own.hash.empty() &&
                     kept->entry->hash == own.hash &&
                     !changedSince(local, scannedState(&own), nowMs_());
  // The edit that loses, to another edit or to a deletion it never saw, stays as a copy.
  if (!own.deleted && !alreadyKept && fs::is_regular_file(local)) {
    auto copy = pass.local(claimConflictName(pass, path, index_.device()));
    std::error_code error;
    if (!fs::copy_file(local, copy, fs::copy_options::none, error) || error) {
      if (staged) removeQuietly(*staged);
      co_return;
    }
    co_await flushToDisk(copy);
    ++pass.result.conflicts;
  }
  if (staged) {
    co_await placeDownload(pass, *staged, path, &own, winner, own.version);
  } else {
    co_await deleteLocal(pass, path, &own, theirs.version);
    index_.mergeVersion(path, own.version);
  }
}

// Only the vectors that change are held aside: a copy of every entry would double the index
// when it is at its largest.
void IndexedSyncService::convergeVectors(Pass& pass) {
  std::vector<std::pair<std::string, VersionVector>> merges;
  for (const auto& entry : index_.entries()) {
    VersionVector merged = entry.version;
    for (const auto& peer : pass.peers) {
      auto theirs = peer.index.files.find(entry.path);
      if (theirs == peer.index.files.end() || theirs->second.deleted != entry.deleted) continue;
      const auto& other = theirs->second;
      bool agree = entry.deleted ||
                   (entry.isDir ? other.isDir
                                : !other.isDir && !other.hash.empty() && other.hash == entry.hash);
      if (agree) merged = merged.merge(other.version);
    }
    if (!(merged == entry.version)) merges.emplace_back(entry.path, std::move(merged));
  }
  for (const auto& [path, merged] : merges) index_.mergeVersion(path, merged);
}

// Old conflict copies go to the trash, never for good; the trash keeps its own retention for
// what is already in it.
// The index knows every conflict copy a scan has met, so no walk of the whole tree is needed
// after every pass; a copy no scan has met yet is younger than the last scan.
ui::Task<void> IndexedSyncService::gcConflicts(Pass& pass) {
  std::vector<std::string> old;
  for (const auto& entry : index_.live()) {
    if (entry.isDir) continue;
    auto slash = entry.path.rfind('/');
    auto name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
    if (!isConflictCopyName(name)) continue;
    auto local = pass.local(entry.path);
    std::error_code error;
    if (!fs::is_regular_file(local, error)) continue;
    auto mtime = modifiedMs(local);
    if (mtime && *mtime < pass.startMs - conflictLifetimeMs) old.push_back(local.string());
  }
  for (const auto& path : old) co_await trash_.moveIn(path);
}

std::string IndexedSyncService::claimConflictName(Pass& pass, const std::string& path,
                                                  const std::string& device) {
  auto name = freeConflictName(path, device, [&](const std::string& rel) {
    const auto* known = pass.global.find(rel);
    return pass.claimedNames.count(rel) > 0 || (known && !known->entry->deleted) ||
           localStateOf(pass.local(rel)).present;
  });
  pass.claimedNames.insert(name);
  return name;
}

void IndexedSyncService::noteFailure(Pass& pass, const std::string& path, const std::string& error,
                                     const std::string& device) {
  ++pass.result.failed;
  if (!device.empty()) ++pass.result.failuresByPeer[device];
  pass.lastError = path + ": " + error;
  if (pass.result.errors.size() < mostErrors) pass.result.errors.push_back(pass.lastError);
}

void IndexedSyncService::reportProgress(Pass& pass) {
  if (pass.onProgress) pass.onProgress(pass.doneBytes, pass.totalBytes);
}

}  // namespace app
