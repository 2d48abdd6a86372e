#pragma once

// This device's index of one shared folder: an entry with a version vector for every file and
// directory under the root, and tombstones of what was deleted. A scan turns local changes
// into new versions; sync passes record what they apply through the change operations; the
// index is saved to "fs_index_<device>.json" in the support directory 3 s after a burst.
//
// Every change goes through the index's one queue: `scan` waits for its turn, and a sync pass
// runs its whole apply phase inside `exclusive`, scanning there with `scanInTurn`. A scan thus
// never sees half of a pass (a file the pass is writing would look vanished and its deletion
// would spread). The change operations refuse to run outside a turn.
//
// While the folder watch follows the root, the index keeps what it reported since the last
// scan, so that the next scan can look there alone; a whole scan stays the answer to anything
// the reports may not cover.

#include <boost/json/fwd.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "app/core/fileserver/debounced_file_save.h"
#include "app/core/fileserver/index_entry.h"
#include "app/core/fileserver/st_ignore.h"
#include "ui/loop/serial_queue.h"
#include "ui/loop/task.h"

namespace app {

class FileHashCache;

// Where the index reports what it cannot settle: the app's error log.
struct IndexNotes {
  // Answers true when the error was descriptor exhaustion and it reported that itself.
  std::function<bool(const std::error_code& error, std::string_view where)> fdExhaustion;
  std::function<void(const std::string& message, std::string_view where)> note;
};

class FolderIndex {
 public:
  static constexpr std::int64_t tombstoneLifetimeMs = 2'592'000'000;  // 30 days
  static constexpr auto saveDelay = std::chrono::seconds(3);
  // Beyond this many reported paths a whole scan is the cheaper look.
  static constexpr std::size_t mostReportedPaths = 10'000;

  struct Options {
    std::optional<std::filesystem::path> supportDir;  // the app's support directory
    FileHashCache* hashes = nullptr;                  // FileHashCache::instance()
    OffLoop offLoop;                                  // the shared worker pool
    std::function<std::int64_t()> nowMs;              // the wall clock
    IndexNotes notes;
  };

  FolderIndex(std::string device, std::string root);
  FolderIndex(std::string device, std::string root, Options options);

  const std::string& device() const { return device_; }
  const std::string& root() const { return root_; }
  // The change counter: one more for every recorded change.
  std::int64_t version() const { return version_; }
  // The last scan found most of the folder gone and inferred no deletions.
  bool massVanishSuspected() const { return massVanishSuspected_; }

  // Brings the index up to date with the folder; true when anything changed, false also when
  // the root does not exist. Waits for its turn in the queue.
  ui::Task<bool> scan();
  // Runs `work` as one turn of the queue, the index loaded: no scan starts until it ends.
  template <class T>
  ui::Task<T> exclusive(std::function<ui::Task<T>()> work);
  // The scan, for work that already holds a turn.
  ui::Task<bool> scanInTurn();
  // A scan of the given paths under the root and of whatever lies below them, as the folder
  // watch reports them; a path whose parent the index does not know widens to that parent.
  ui::Task<bool> scanPaths(std::vector<std::string> absolutePaths);

  // Whether a watch reports every change under the root from now on. It starts out not
  // knowing what happened before, so the first scan after it is a whole one.
  void followChanges(bool following);
  // Absolute paths the watch reported; `lost` when it may have missed some (its queue ran
  // over, a folder it could not watch).
  void noteChanges(const std::vector<std::string>& absolutePaths, bool lost);
  // Whether the reports cover every change since the last scan.
  bool changesCovered() const { return followingChanges_ && !changesLost_; }
  // A scan of what was reported since the last scan, or of everything when the reports do
  // not cover it.
  ui::Task<bool> scanChanges();
  ui::Task<bool> scanChangesInTurn();

  class EntryView;
  EntryView live() const;     // entries that are not tombstones, in insertion order
  EntryView entries() const;  // all of them
  const IndexEntry* operator[](std::string_view path) const;

  // The built-in rules (trash, hidden, partial downloads, nested service folders).
  static bool isIgnored(std::string_view relPath);
  // The built-in rules, then the ".stignore" rules of the last scan.
  bool isIgnoredPath(std::string_view relPath) const;
  // The relative form of a path under the root: the root prefix dropped, "\" as "/", no
  // leading "/"; nothing outside the root or for the root itself.
  std::optional<std::string> relativePathOf(std::string_view absolute) const;

  // Saves now when anything changed.
  ui::Task<void> flush();

  // ---- Change operations: inside `exclusive` only (std::logic_error otherwise). ----
  // A tombstone for a path the index does not know.
  void seedTombstone(const std::string& path, bool isDir = false);
  void mergeVersion(const std::string& path, const VersionVector& version);
  void applyRemoteDelete(const std::string& path, const VersionVector& version,
                         const std::string& hash = "", bool isDir = false);
  void applyRemoteDir(const std::string& path, const VersionVector& version);
  // A file just fetched from another device: takes the remote time, hash and vector.
  ui::Task<void> applyRemoteAsync(const std::string& path, const IndexEntry& remote,
                                  const std::string& localFile);
  // The live local entry outranks a deletion seen elsewhere.
  void reintroduce(const std::string& path, const VersionVector& version);
  // Forgets tombstones older than 30 days.
  void gcTombstones();

  // Empties the index and deletes its file; waits for its turn.
  ui::Task<void> reset();

  // The sync index answer: "v" 2 with every entry, or "v" 1 without directories; "enc" 1 when
  // the folder's files travel encrypted.
  std::string wireText(bool includeDirs, bool encrypted) const;
  // Another device's answer; nothing when it is malformed.
  static std::optional<RemoteIndex> parseWire(boost::json::value value);
  // Deletes index files whose "root" is absent or empty; gives how many.
  static ui::Task<int> sweepRootlessIndexes(std::optional<std::filesystem::path> supportDir = {});

  class EntryView {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = IndexEntry;
      using difference_type = std::ptrdiff_t;
      using pointer = const IndexEntry*;
      using reference = const IndexEntry&;
      iterator() = default;
      iterator(const std::deque<std::optional<IndexEntry>>* slots, std::size_t at, bool liveOnly)
          : slots_(slots), at_(at), liveOnly_(liveOnly) {
        skip();
      }
      const IndexEntry& operator*() const { return *(*slots_)[at_]; }
      const IndexEntry* operator->() const { return &*(*slots_)[at_]; }
      iterator& operator++() {
        ++at_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      void skip() {
        while (at_ < slots_->size() &&
               (!(*slots_)[at_] || (liveOnly_ && (*slots_)[at_]->deleted))) {
          ++at_;
        }
      }
      const std::deque<std::optional<IndexEntry>>* slots_ = nullptr;
      std::size_t at_ = 0;
      bool liveOnly_ = false;
    };
    EntryView(const FolderIndex& index, bool liveOnly) : index_(index), liveOnly_(liveOnly) {}
    iterator begin() const { return iterator(&index_.slots_, 0, liveOnly_); }
    iterator end() const { return iterator(&index_.slots_, index_.slots_.size(), liveOnly_); }
    std::size_t size() const { return liveOnly_ ? index_.liveCount() : index_.slotOf_.size(); }

   private:
    const FolderIndex& index_;
    bool liveOnly_;
  };

 private:
  ui::Task<void> ensureLoaded();
  ui::Task<void> resetInTurn();
  ui::Task<bool> scanPathsInTurn(std::vector<std::string> relPaths);
  // Records a file or directory the scan found; true when the index changed.
  ui::Task<bool> recordFound(const std::string& rel, bool isDir, std::int64_t size,
                             std::int64_t mtimeMs, const std::string& absolute);
  // Tombstones for live entries whose files are gone.
  void recordVanished(const std::vector<std::string>& paths);
  void load();
  std::string encodeFile() const;
  void refreshIgnoreRules();
  void requireTurn() const;
  void touch();
  std::int64_t now() const { return nowMs_(); }
  std::size_t liveCount() const;

  // The entries in insertion order: a replaced entry keeps its place, a removed one leaves a
  // hole until the next compaction.
  void put(IndexEntry entry);
  void remove(const std::string& path);
  IndexEntry* find(std::string_view path);

  template <class T>
  ui::Task<T> runTurn(std::function<ui::Task<T>()> work);

  std::string device_;
  std::string root_;
  std::filesystem::path supportDir_;
  FileHashCache* hashes_;
  std::function<std::int64_t()> nowMs_;
  IndexNotes notes_;

  std::deque<std::optional<IndexEntry>> slots_;
  std::unordered_map<std::string, std::size_t> slotOf_;
  std::size_t holes_ = 0;
  std::int64_t version_ = 0;

  StIgnore ignore_;
  std::optional<std::int64_t> ignoreMtimeMs_;
  bool ignoreLoaded_ = false;

  bool massVanishSuspected_ = false;
  bool followingChanges_ = false;
  bool changesLost_ = true;
  std::set<std::string> changedPaths_;  // relative; "" for the root itself
  bool loaded_ = false;
  bool inTurn_ = false;
  bool scanning_ = false;
  ui::SerialQueue queue_;
  DebouncedFileSave save_;
};

template <class T>
ui::Task<T> FolderIndex::runTurn(std::function<ui::Task<T>()> work) {
  co_await ensureLoaded();
  struct Mark {
    bool& flag;
    explicit Mark(bool& f) : flag(f) { flag = true; }
    ~Mark() { flag = false; }
  } mark(inTurn_);
  co_return co_await work();
}

template <class T>
ui::Task<T> FolderIndex::exclusive(std::function<ui::Task<T>()> work) {
  std::function<ui::Task<T>()> turn = [this, work = std::move(work)] { return runTurn(work); };
  return queue_.run(std::move(turn));
}

}  // namespace app
