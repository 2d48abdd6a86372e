#pragma once

// The index-based half of a sync pass: from this device's folder index and the indexes of the
// other devices it computes the winner of every path and brings the local folder to it. Pull
// only: it never changes another device. Whatever it replaces or deletes goes to the trash.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/index_entry.h"
#include "app/core/webdav/webdav_client.h"
#include "ui/loop/future.h"
#include "ui/loop/task.h"

namespace app {

class FileHashCache;

// A device that answered with its index in this pass, with the open client that reached it
// and the base URL of its folder root on that route.
struct GlobalPeer {
  std::string device;
  RemoteIndex index;
  std::shared_ptr<WebDavDavClient> client;
  std::string baseUrl;
};

// The winning record stays where it was read: the pass's snapshot of this device's index, a
// peer's index, or the global index's own adjusted copy. All of them outlive the global index.
struct GlobalEntry {
  const IndexEntry* entry;
  std::string device;
};

// The winner stays in its GlobalIndex, which outlives the needs.
struct GlobalNeed {
  std::string path;
  const GlobalEntry* winner;
};

// The winner of every path known to any index of the pass, in the order paths were met.
class GlobalIndex {
 public:
  using PeerEntries =
      std::vector<std::pair<std::string, const std::unordered_map<std::string, IndexEntry>*>>;

  // A peer's deletion or modification time in the future (a device whose clock runs ahead)
  // counts as nowMs, the time the change arrived.
  static GlobalIndex compute(const std::string& ownDevice,
                             const std::vector<const IndexEntry*>& own, const PeerEntries& peers,
                             std::int64_t nowMs);
  // The paths where this device does not hold the winning version.
  std::vector<GlobalNeed> needFor(const std::unordered_map<std::string, IndexEntry>& own,
                                  const std::string& ownDevice) const;

  const GlobalEntry* find(const std::string& path) const;
  const std::vector<GlobalEntry>& files() const { return files_; }

 private:
  void consider(const IndexEntry& entry, const std::string& device);

  std::vector<GlobalEntry> files_;
  // Keyed by the entries' own paths, which stay put.
  std::unordered_map<std::string_view, std::size_t> at_;
  // Peers' entries dated in the future, as they count here.
  std::deque<IndexEntry> arrived_;
};

struct IndexedSyncResult {
  std::int64_t downloaded = 0;
  std::int64_t removed = 0;
  std::int64_t conflicts = 0;
  std::int64_t failed = 0;
  std::map<std::string, std::int64_t> failuresByPeer;
  std::vector<std::string> errors;
};

class IndexedSyncService {
 public:
  using Progress = std::function<void(std::int64_t doneBytes, std::int64_t totalBytes)>;

  static constexpr int workers = 4;
  static constexpr std::size_t mostErrors = 50;
  static constexpr std::int64_t conflictLifetimeMs = 2'592'000'000;  // 30 days

  // Without a trash, one of the index's root with 3 days' retention.
  IndexedSyncService(bool joinPending, FolderIndex& index, std::optional<FileTrash> trash,
                     FileHashCache& hashes, std::function<std::int64_t()> nowMs = {});

  ui::Task<IndexedSyncResult> syncGlobal(std::string root, Progress onProgress,
                                         std::vector<GlobalPeer> peers);

  // The winner rule: a beats b when its vector is newer, on equal vectors when its device id
  // is greater, on concurrent ones by `laterActionWins`.
  static bool aWinsGlobal(const IndexEntry& a, const std::string& aDevice, const IndexEntry& b,
                          const std::string& bDevice);
  // Concurrent versions: the later edit or deletion wins, then the greater device id.
  static bool laterActionWins(const IndexEntry& a, const std::string& aDevice, const IndexEntry& b,
                              const std::string& bDevice);

 private:
  // replaceLocal: the local item of the other kind goes to the trash for the winner.
  enum class DirOp { none, mkdirLocal, rmLocal, replaceLocal };
  struct Pass;

  ui::Task<IndexedSyncResult> run(Pass& pass);
  DirOp planDir(Pass& pass, const std::string& path, const IndexEntry* own,
                const GlobalEntry& winner);
  ui::Task<void> execDirs(Pass& pass, bool creations);
  void deleteLocalDir(Pass& pass, const std::string& path, const VersionVector& version);
  // Takes the pass's paths in turn until the cursor reaches `end`.
  ui::Task<void> worker(Pass& pass, std::size_t end);
  ui::Task<void> reconcile(Pass& pass, const GlobalPeer& peer, const std::string& path,
                           const IndexEntry* own, const GlobalEntry& winner);
  ui::Task<void> download(Pass& pass, const GlobalPeer& peer, const std::string& path,
                          const IndexEntry* own, const GlobalEntry& winner);
  // Fetches the path's winning content to a staged file beside `local`.
  ui::Task<std::string> fetchStaged(const GlobalPeer& peer, const std::string& path,
                                    std::filesystem::path local, const GlobalEntry& winner);
  ui::Task<void> keepAsConflictCopy(Pass& pass, const GlobalPeer& peer, const std::string& path,
                                    const GlobalEntry& winner);
  // `alsoSeen`: a history the recorded version takes in besides the winner's.
  ui::Task<void> placeDownload(Pass& pass, std::string staged, const std::string& path,
                               const IndexEntry* own, const GlobalEntry& winner,
                               std::optional<VersionVector> alsoSeen);
  // Records a file just placed once its folder's flush covers its name; the worker goes on.
  void recordOnceNamed(Pass& pass, const std::string& path, const GlobalEntry& winner,
                       std::optional<VersionVector> alsoSeen);
  ui::Task<void> record(Pass& pass, std::string path, const GlobalEntry& winner,
                        std::optional<VersionVector> alsoSeen, ui::Future<void> named);
  ui::Task<bool> copyFromLocalTwin(Pass& pass, const std::string& path, const IndexEntry* own,
                                   const GlobalEntry& winner);
  ui::Task<bool> placeIncoming(Pass& pass, const std::string& staged, const std::string& path,
                               const IndexEntry* own, const GlobalEntry& winner);
  ui::Task<void> deleteLocal(Pass& pass, const std::string& path, const IndexEntry* own,
                             const VersionVector& version);
  bool keepOnJoin(Pass& pass, const std::string& path, const VersionVector& version);
  ui::Task<void> resolveConflict(Pass& pass, const GlobalPeer& peer, const std::string& path,
                                 const IndexEntry& own, const GlobalEntry& winner);
  void convergeVectors(Pass& pass);
  ui::Task<void> gcConflicts(Pass& pass);
  // A conflict name that no file and no other worker of the pass has taken.
  std::string claimConflictName(Pass& pass, const std::string& path, const std::string& device);
  void noteFailure(Pass& pass, const std::string& path, const std::string& error,
                   const std::string& device);
  void reportProgress(Pass& pass);

  bool joinPending_;
  FolderIndex& index_;
  FileTrash trash_;
  FileHashCache& hashes_;
  std::function<std::int64_t()> nowMs_;
};

}  // namespace app
