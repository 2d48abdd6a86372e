/*
 * Keeps the entries of one shared folder in a row of slots, with a map from path to slot, and
 * changes them in turns of a queue. A scan walks the folder, skips what is ignored or unchanged,
 * has the other files hashed ahead on workers and records the results in walk order; live entries
 * it did not meet then become tombstones. The remote operations replace entries too, but take over
 * the other device's version vector instead of raising this device's part. Changes end in touch(),
 * which moves the counter and arms the delayed save, whereas a reset drops the pending save and
 * deletes the file.
 */
#include "app/core/fileserver/folder_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/file_times.h"
#include "app/core/fileserver/folder_walk.h"
#include "app/core/fileserver/service_dirs.h"
#include "app/core/fileserver/vanish_guard.h"
#include "platform/support_dir.h"

namespace app {

namespace {

// Lets other loop work run now and then during a long walk.
constexpr int kItemsPerSlice = 2000;
// Items walked but not yet recorded, at most.
constexpr std::size_t kMaxAhead = 4096;

// Small files are hashed together on a worker, this many (or this many bytes) to a job: enough
// to outweigh a job's trip there and back, few enough to spread over the workers.
constexpr std::size_t kFilesPerBatch = 64;
// 4 MiB. The limit is tested before a file is added, so the last one may carry a batch past it.
constexpr std::int64_t kBytesPerBatch = 4 << 20;

// Small files whose hashes are read in one job.
struct HashBatch {
  // paths and hashes run in parallel: hashes[i] belongs to paths[i], and ScanItem::inBatch holds
  // that i.
  std::vector<std::string> paths;
  std::int64_t bytes = 0;
  std::vector<std::optional<std::string>> hashes;
  ui::Future<void> done;  // valid once sent
};

// The batch is passed by shared pointer so that the coroutine keeps it alive until the hashes are
// stored. The cache is a plain reference and has to outlive the task.
ui::Task<void> readHashes(FileHashCache& cache, std::shared_ptr<HashBatch> batch) {
  batch->hashes = co_await cache.hashesOf(batch->paths);
}

// May be called repeatedly for one batch: when it is full, and again for each of its items as they
// come up for recording. The first call starts the job, later ones find done valid and do nothing.
void send(FileHashCache& cache, const std::shared_ptr<HashBatch>& batch) {
  if (!batch->done.valid()) batch->done = ui::start(readHashes(cache, batch));
}

// A walked item that waits to be recorded.
struct ScanItem {
  // A file has either hash or batch set, a directory neither; the recording step chooses its way
  // by that.
  WalkItem item;
  std::string rel;
  std::int64_t mtimeMs = 0;                                    // made sane
  std::optional<ui::Future<std::optional<std::string>>> hash;  // a large file's, started ahead
  std::shared_ptr<HashBatch> batch;                            // a small file's
  std::size_t inBatch = 0;
};

// The completion comes from a job posted to the loop, so the coroutine really suspends and other
// loop work gets its chance.
ui::Task<void> yieldToLoop() {
  ui::Completer<void> resumed;
  auto future = resumed.future();
  ui::Loop::current().post([resumed]() mutable { resumed.complete(); });
  co_await future;
}

}  // namespace

FolderIndex::FolderIndex(std::string device, std::string root)
    : FolderIndex(std::move(device), std::move(root), Options()) {}

// Options left empty fall back to the app-wide defaults. save_ is the last member: it is destroyed
// first, while the entries its callback encodes still exist.
FolderIndex::FolderIndex(std::string device, std::string root, Options options)
    : device_(std::move(device)),
      root_(std::move(root)),
      supportDir_(options.supportDir ? *options.supportDir : platform::supportDirectory()),
      hashes_(options.hashes ? options.hashes : &FileHashCache::instance()),
      nowMs_(options.nowMs ? std::move(options.nowMs) : std::function<std::int64_t()>(wallClockMs)),
      notes_(std::move(options.notes)),
      save_([this] { return encodeFile(); },
            options.offLoop ? std::move(options.offLoop) : WorkerPool::shared().offLoop(),
            std::chrono::duration_cast<ui::Duration>(saveDelay)) {}

ui::Task<void> FolderIndex::ensureLoaded() {
  // Loading reads one file on the loop: whoever comes first finds it done.
  if (!loaded_) {
    // Set before loading, so load() is attempted once per object.
    loaded_ = true;
    load();
  }
  co_return;
}

// ---- Entries ----

IndexEntry* FolderIndex::find(std::string_view path) {
  // Tombstones are found as well, so callers test deleted themselves. The pointer survives put()
  // of other paths, as a deque keeps its elements in place when it grows, but not a compaction in
  // remove().
  auto it = slotOf_.find(std::string(path));
  return it == slotOf_.end() ? nullptr : &*slots_[it->second];
}

const IndexEntry* FolderIndex::operator[](std::string_view path) const {
  auto it = slotOf_.find(std::string(path));
  return it == slotOf_.end() ? nullptr : &*slots_[it->second];
}

void FolderIndex::put(IndexEntry entry) {
  // A new path is mapped to the slot about to be appended: with 5 slots it gets index 5. The key
  // is copied from the entry before the entry is moved away.
  auto [it, added] = slotOf_.try_emplace(entry.path, slots_.size());
  if (added) {
    slots_.emplace_back(std::move(entry));
  } else {
    slots_[it->second] = std::move(entry);
  }
}

void FolderIndex::remove(const std::string& path) {
  auto it = slotOf_.find(path);
  if (it == slotOf_.end()) return;
  slots_[it->second].reset();
  slotOf_.erase(it);
  // Compaction waits for more than 1024 holes that also make up over half of the slots, which
  // spreads its cost over many removals. With 2000 slots it comes at hole 1025; with 3000 it waits
  // for hole 1501.
  if (++holes_ > 1024 && holes_ > slots_.size() / 2) {
    std::deque<std::optional<IndexEntry>> kept;
    for (auto& slot : slots_) {
      if (slot) kept.push_back(std::move(slot));
    }
    slots_ = std::move(kept);
    // The order is kept but positions shift, so the map has to be pointed at the new slots.
    for (std::size_t i = 0; i < slots_.size(); ++i) slotOf_[slots_[i]->path] = i;
    holes_ = 0;
  }
}

// Goes through all slots, so size() costs a full pass on the live view, while the view of all
// entries takes the map's size.
std::size_t FolderIndex::liveCount() const {
  std::size_t n = 0;
  for (const auto& slot : slots_) {
    if (slot && !slot->deleted) ++n;
  }
  return n;
}

// Both views read the slots in place. Don't remove entries while iterating: a compaction would
// replace the deque under the iterator.
FolderIndex::EntryView FolderIndex::live() const { return EntryView(*this, true); }
FolderIndex::EntryView FolderIndex::entries() const { return EntryView(*this, false); }

// ---- Paths and rules ----

bool FolderIndex::isIgnored(std::string_view relPath) { return isBuiltInIgnored(relPath); }

bool FolderIndex::isIgnoredPath(std::string_view relPath) const {
  return isBuiltInIgnored(relPath) || ignore_.ignored(relPath);
}

std::optional<std::string> FolderIndex::relativePathOf(std::string_view absolute) const {
  if (!absolute.starts_with(root_)) return std::nullopt;
  std::string rel(absolute.substr(root_.size()));
  for (auto& c : rel) {
    if (c == '\\') c = '/';
  }
  // A rest of slashes alone is erased whole and so ends as nothing, like the root itself.
  // "/photos\2024/a.jpg" comes out as "photos/2024/a.jpg".
  rel.erase(0, rel.find_first_not_of('/'));
  if (rel.empty() || rel.find_first_not_of('/') == std::string::npos) return std::nullopt;
  return rel;
}

void FolderIndex::refreshIgnoreRules() {
  auto mtime = StIgnore::mtimeMsOfRoot(root_);
  // ignoreLoaded_ is needed because a missing rules file has no time, which equals the initial
  // value. The time is taken before the rules are read, so a file altered in between shows a new
  // time at the next scan and is read again.
  if (ignoreLoaded_ && mtime == ignoreMtimeMs_) return;
  ignoreLoaded_ = true;
  ignoreMtimeMs_ = mtime;
  ignore_ = mtime ? StIgnore::loadFromRoot(root_) : StIgnore::empty();
}

// ---- Changes ----

void FolderIndex::touch() {
  ++version_;
  save_.markChanged();
}

void FolderIndex::requireTurn() const {
  // A scan holds the turn itself but suspends while it waits for hashes, so changes are refused
  // then too, or they would mix with its half-done work.
  if (!inTurn_ || scanning_) {
    throw std::logic_error("folder index changed outside its queue: use FolderIndex::exclusive");
  }
}

ui::Task<void> FolderIndex::flush() { return save_.flush(); }

ui::Task<bool> FolderIndex::scan() {
  return exclusive<bool>([this] { return scanInTurn(); });
}

// Each round of the main loop either walks one more item or, once the walk has ended or enough is
// waiting, records the oldest waiting one. Deletions are worked out after that, since they need
// the complete set of what was seen.
ui::Task<bool> FolderIndex::scanInTurn() {
  if (!inTurn_ || scanning_) throw std::logic_error("folder index scanned outside its queue");
  refreshIgnoreRules();
  struct stat rootStatus;
  // Without a root there is nothing to compare, so the entries stay as they are instead of all
  // turning into tombstones.
  if (::stat(root_.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode)) co_return false;
  // Clears the flag on every way out, an exception included; otherwise later scans and changes
  // would be refused for good.
  struct Mark {
    bool& flag;
    explicit Mark(bool& f) : flag(f) { flag = true; }
    ~Mark() { flag = false; }
  } mark(scanning_);
  // What the watch reports from here on may have been walked already: it is looked at again.
  changesLost_ = false;
  changedPaths_.clear();

  std::unordered_set<std::string> seen;
  std::unordered_set<std::string> seenFolders;
  bool changed = false;
  FolderWalk walk(root_);
  // Files are hashed ahead on the workers while the walk goes on, large ones each in a job of
  // its own, small ones in batches; every item is still recorded in walk order.
  std::deque<ScanItem> ahead;
  std::shared_ptr<HashBatch> batch;
  std::size_t largeAhead = 0;
  // hardware_concurrency() may answer 0 when the count is unknown, hence the floor of one. Eight
  // threads allow 16 large files ahead.
  const std::size_t maxLargeAhead = 2 * std::max(1u, std::thread::hardware_concurrency());
  bool walking = true;
  int sinceYield = 0;
  while (walking || !ahead.empty()) {
    if (walking && largeAhead < maxLargeAhead && ahead.size() < kMaxAhead) {
      auto item = walk.next();
      if (!item) {
        walking = false;
        continue;
      }
      if (++sinceYield == kItemsPerSlice) {
        sinceYield = 0;
        co_await yieldToLoop();
      }
      auto rel = relativePathOf(item->path);
      if (!rel || isIgnoredPath(*rel)) continue;
      // Noted before the checks for unchanged items below, which skip the rest of the round;
      // otherwise an unchanged file would count as vanished.
      seen.insert(*rel);
      if (item->isDir) seenFolders.insert(*rel);
      auto* entry = find(*rel);
      ScanItem next{std::move(*item), std::move(*rel)};
      if (!next.item.isDir) {
        // A time in the future becomes now, or the recorded time of an unchanged-size file.
        auto nowMs = now();
        next.mtimeMs = next.item.mtimeMs;
        if (next.mtimeMs > nowMs) {
          // Say the file's time is 5000 and the recorded one 900. At clock 1000 an unchanged size
          // gives 900, which matches the entry, so the file is skipped. Taking the clock instead
          // would differ at each scan and have the file hashed again and again.
          next.mtimeMs = entry && !entry->deleted && entry->size == next.item.size
                             ? std::min(entry->mtimeMs, nowMs)
                             : nowMs;
        }
        // Equal size and time stand for equal content, so the file is not read.
        if (entry && !entry->deleted && !entry->isDir && entry->size == next.item.size &&
            entry->mtimeMs == next.mtimeMs) {
          continue;
        }
        if (next.item.size >= FileHashCache::workerThreshold) {
          next.hash = ui::start(hashes_->hashOf(next.item.path));
          ++largeAhead;
        } else {
          if (!batch || batch->paths.size() == kFilesPerBatch || batch->bytes >= kBytesPerBatch) {
            if (batch) send(*hashes_, batch);
            batch = std::make_shared<HashBatch>();
          }
          next.batch = batch;
          next.inBatch = batch->paths.size();
          batch->paths.push_back(next.item.path);
          batch->bytes += next.item.size;
        }
      } else if (entry && !entry->deleted && entry->isDir) {
        continue;
      }
      ahead.push_back(std::move(next));
      continue;
    }

    auto next = std::move(ahead.front());
    ahead.pop_front();
    auto* entry = find(next.rel);
    // A known path gets here as a tombstone or a file. Raising its own vector lets the directory
    // outrank what it replaces.
    if (next.item.isDir) {
      IndexEntry dir;
      dir.path = next.rel;
      dir.isDir = true;
      if (entry) dir.version = entry->version.bump(device_, now());
      put(std::move(dir));
      changed = true;
      continue;
    }
    std::string hash;
    if (next.hash) {
      --largeAhead;
      hash = (co_await *next.hash).value_or("");
    } else {
      // The batch still being filled goes now: the walk has stopped or is held back.
      send(*hashes_, next.batch);
      co_await next.batch->done;
      hash = std::move(next.batch->hashes[next.inBatch]).value_or("");
    }
    // Looked up again after the wait, during which other loop work may have run.
    entry = find(next.rel);
    // Same content with a new time: size and time are refreshed but the version is not raised, so
    // other devices see no new version. An empty hash means the file could not be read and never
    // counts as a match.
    if (entry && !entry->deleted && !entry->isDir && !hash.empty() && hash == entry->hash) {
      put(entry->copyWith({.size = next.item.size, .mtimeMs = next.mtimeMs}));
      changed = true;
      continue;
    }
    IndexEntry file;
    file.path = next.rel;
    file.size = next.item.size;
    file.mtimeMs = next.mtimeMs;
    file.hash = std::move(hash);
    // Builds on the old vector even when the entry is a tombstone, so a file that comes back
    // outranks its deletion.
    file.version = (entry ? entry->version : VersionVector()).bump(device_, now());
    put(std::move(file));
    changed = true;
  }

  // Newly ignored paths are dropped without a tombstone, because an ignore rule must not spread as
  // a deletion. They are collected first since remove() may compact the slots being iterated.
  std::vector<std::string> nowIgnored;
  for (const auto& entry : entries()) {
    if (isIgnoredPath(entry.path)) nowIgnored.push_back(entry.path);
  }
  for (const auto& path : nowIgnored) remove(path);
  if (!nowIgnored.empty()) changed = true;

  if (auto error = walk.firstError()) {
    // The walk was cut short, so a missing path proves nothing. This makes changesCovered() false
    // until a scan gets through.
    changesLost_ = true;
    bool reported = notes_.fdExhaustion && notes_.fdExhaustion(*error, "FolderIndex.scan");
    if (!reported && notes_.note) {
      notes_.note(
          "Обход папки оборвался ошибкой чтения каталога, удаления в этом проходе не "
          "рассылаем: " +
              root_ + " (" + error->message() + ")",
          "FolderIndex.scan");
    }
  } else {
    std::vector<std::string> vanished;
    std::size_t liveTotal = 0;
    for (const auto& entry : live()) {
      ++liveTotal;
      if (!seen.count(entry.path)) vanished.push_back(entry.path);
    }
    // With 250 live entries and 4 of them seen, 246 are missing: over 100, over half, and fewer
    // than 10 seen, so no deletion is recorded. A folder of 100 files that loses all of them stays
    // within the limit of 100.
    bool rootMostlyGone =
        vanished.size() > 100 && vanished.size() * 2 > liveTotal && seen.size() < 10;
    if (rootMostlyGone || vanishedLookUnavailable(vanished, seen, seenFolders)) {
      massVanishSuspected_ = true;
    } else {
      massVanishSuspected_ = false;
      recordVanished(vanished);
      changed |= !vanished.empty();
    }
  }
  // One step of the counter and one delayed save for the whole scan. New and changed files are
  // kept even when the deletions were held back.
  if (changed) touch();
  co_return changed;
}

// The paths must be in the index, as the lookup result is used unchecked. The raised vector lets
// the deletion outrank the last live version; the caller does the touch().
void FolderIndex::recordVanished(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    auto* entry = find(path);
    put(entry->copyWith(
        {.version = entry->version.bump(device_, now()), .deleted = true, .deletedAtMs = now()}));
  }
}

void FolderIndex::seedTombstone(const std::string& path, bool isDir) {
  requireTurn();
  // A known path is left alone, whether live or already a tombstone.
  if (find(path)) return;
  IndexEntry tombstone;
  tombstone.path = path;
  tombstone.version = VersionVector().bump(device_, now());
  tombstone.deleted = true;
  tombstone.deletedAtMs = now();
  tombstone.isDir = isDir;
  put(std::move(tombstone));
  touch();
}

void FolderIndex::mergeVersion(const std::string& path, const VersionVector& version) {
  requireTurn();
  auto* entry = find(path);
  if (!entry) return;
  // Merged but not raised: this device learns the other's history without claiming a change of its
  // own.
  put(entry->copyWith({.version = entry->version.merge(version)}));
  touch();
}

void FolderIndex::applyRemoteDelete(const std::string& path, const VersionVector& version,
                                    const std::string& hash, bool isDir) {
  requireTurn();
  IndexEntry tombstone;
  tombstone.path = path;
  tombstone.hash = hash;
  // Taken over as it is, so both devices end with equal vectors. The deletion time is this
  // device's clock, from which the tombstone's lifetime is counted. The file on disk is not
  // touched here.
  tombstone.version = version;
  tombstone.deleted = true;
  tombstone.deletedAtMs = now();
  tombstone.isDir = isDir;
  put(std::move(tombstone));
  touch();
}

void FolderIndex::applyRemoteDir(const std::string& path, const VersionVector& version) {
  requireTurn();
  IndexEntry dir;
  dir.path = path;
  dir.version = version;
  dir.isDir = true;
  put(std::move(dir));
  touch();
}

ui::Task<void> FolderIndex::applyRemoteAsync(const std::string& path, const IndexEntry& remote,
                                             const std::string& localFile) {
  requireTurn();
  if (remote.mtimeMs > 0) {
    struct timespec times[2] = {timespecOfMs(remote.mtimeMs), timespecOfMs(remote.mtimeMs)};
    ::utimensat(AT_FDCWD, localFile.c_str(), times, 0);  // a failure is of no consequence
  }
  // Size and time are read back from the file, since the file system may have rounded the time or
  // refused it, and the next scan compares with what is really there.
  struct stat st;
  if (::stat(localFile.c_str(), &st) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + localFile);
  }
  auto nowMs = now();
  IndexEntry file;
  file.path = path;
  file.size = std::int64_t(st.st_size);
  // Limited to the clock as in a scan: a file time of 5000 at clock 1000 is recorded as 1000, and
  // a scan at 2000 settles on the same 1000 and skips the file.
  file.mtimeMs = std::min(floorMs(st.st_mtim), nowMs);
  file.hash = remote.hash;
  file.version = remote.version;
  put(std::move(file));
  touch();
  co_return;
}

void FolderIndex::reintroduce(const std::string& path, const VersionVector& version) {
  requireTurn();
  auto* entry = find(path);
  if (!entry || entry->deleted) return;
  // Merging alone would only draw level with the deletion. Local {A:3} and deletion {A:3, B:1}
  // merge to {A:3, B:1}; raising this device's part then puts the entry above both.
  put(entry->copyWith({.version = entry->version.merge(version).bump(device_, now())}));
  touch();
}

void FolderIndex::gcTombstones() {
  requireTurn();
  auto limit = now() - tombstoneLifetimeMs;
  std::vector<std::string> old;
  for (const auto& entry : entries()) {
    // A tombstone of exactly the lifetime is still kept. Paths are collected first, as remove()
    // may compact the slots.
    if (entry.deleted && entry.deletedAtMs < limit) old.push_back(entry.path);
  }
  for (const auto& path : old) remove(path);
  if (!old.empty()) touch();
}

ui::Task<void> FolderIndex::reset() {
  return exclusive<void>([this] { return resetInTurn(); });
}

ui::Task<void> FolderIndex::resetInTurn() {
  // Comes first, or a pending save could write the file again after its removal. There is no
  // touch() at the end for the same reason.
  save_.discard();
  slots_.clear();
  slotOf_.clear();
  holes_ = 0;
  version_ = 0;
  if (auto file = save_.file()) {
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
  co_return;
}

}  // namespace app
