/*
 * Answers hash requests from a list of remembered results while a file's size and modification
 * time still match, and otherwise reads the file and remembers what it found. The first request
 * loads the saved list; a miss takes the status before and after the read, and the result is
 * stored only when both agree. Entries sit in a vector with a map from path to index beside it, so
 * the two must change together. Worker jobs touch only their own copies of the paths, and the
 * storing happens after they return.
 */
#include "app/core/fileserver/file_hash_cache.h"

#include <sys/stat.h>

#include <boost/json.hpp>

#include "app/core/fileserver/content_hash.h"
#include "app/core/fileserver/file_times.h"
#include "app/core/fileserver/stored_json_file.h"
#include "app/core/util/json_number.h"
#include "platform/support_dir.h"

namespace app {

namespace {

using FileStatus = FileHashCache::FileStatus;

// Links followed; only regular files count.
std::optional<FileStatus> regularFileStatus(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStatus{std::int64_t(st.st_size), floorMs(st.st_mtim)};
}

// The throw is caught in ensureLoaded, where one number that does not fit, such as a size of
// 1e300, discards the whole loaded list.
std::int64_t integerOf(const boost::json::value& v) {
  if (auto number = truncatedInt64(v)) return *number;
  throw std::invalid_argument("not a whole number of 64 bits");
}

}  // namespace

FileHashCache& FileHashCache::instance() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static FileHashCache* cache =
      new FileHashCache(platform::supportDirectory(), WorkerPool::shared().offLoop());
  return *cache;
}

FileHashCache::FileHashCache(std::filesystem::path supportDir, OffLoop offLoop, ui::Duration delay)
    : supportDir_(std::move(supportDir)),
      offLoop_(std::move(offLoop)),
      save_([this] { return encode(); }, offLoop_, delay) {}

// Loading reads one file on the loop, so concurrent callers find it done.
void FileHashCache::ensureLoaded() {
  if (loaded_) return;
  // Set before the read, so a missing or malformed file is tried once and not again on each
  // request.
  loaded_ = true;
  if (supportDir_.empty()) return;

  auto file = supportDir_ / "fs_hash_cache.json";
  save_.setFile(file);
  try {
    auto object = readStoredObject(file);
    if (!object) return;
    auto* members = object->if_contains("e");
    if (!members || !members->is_object()) return;
    for (auto& [key, value] : members->get_object()) {
      auto* list = value.if_array();
      // A member of the wrong shape is skipped alone, but a list of three with a wrong type inside
      // throws and drops everything.
      if (!list || list->size() != 3) continue;
      CacheEntry entry{integerOf((*list)[0]), integerOf((*list)[1]),
                       std::string((*list)[2].as_string())};
      store(std::string(key), std::move(entry));
    }
  } catch (...) {
    entries_.clear();
    positions_.clear();
  }
}

void FileHashCache::store(const std::string& path, CacheEntry entry) {
  // The size is the index a new entry is about to get: with two entries stored, the third path
  // maps to 2. For a known path try_emplace leaves the old index alone.
  auto [it, added] = positions_.try_emplace(path, entries_.size());
  if (added) {
    entries_.emplace_back(path, std::move(entry));
  } else {
    entries_[it->second].second = std::move(entry);
  }
}

std::string FileHashCache::encode() {
  if (entries_.size() > maxEntries) {
    // A path whose check fails with an error counts as gone too. With 20001 entries, 10 of them
    // gone, 19991 stay; with none gone the list is still too long and is emptied.
    std::erase_if(entries_, [](const auto& e) {
      std::error_code error;
      return !std::filesystem::exists(e.first, error);
    });
    if (entries_.size() > maxEntries) entries_.clear();
    // Erasing shifts the later entries, so every index is built anew.
    positions_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) positions_[entries_[i].first] = i;
  }
  boost::json::object members;
  members.reserve(entries_.size());
  for (const auto& [path, entry] : entries_) {
    members[path] = boost::json::array{entry.size, entry.mtimeMs, entry.hash};
  }
  boost::json::object doc;
  doc["v"] = 1;
  doc["e"] = std::move(members);
  return boost::json::serialize(doc);
}

const std::string* FileHashCache::known(const std::string& path, const FileStatus& status) const {
  auto it = positions_.find(path);
  if (it == positions_.end()) return nullptr;
  const auto& entry = entries_[it->second].second;
  // The pointer leads into entries_ and holds only until the next store or prune, so callers copy
  // the hash at once.
  return FileStatus{entry.size, entry.mtimeMs} == status ? &entry.hash : nullptr;
}

void FileHashCache::remember(const std::string& path, const FileStatus& before,
                             const std::optional<FileStatus>& after, const std::string& hash) {
  // A file that vanished during the read has no second status, which also differs.
  if (after != before) return;
  store(path, CacheEntry{before.size, before.mtimeMs, hash});
  save_.markChanged();
}

ui::Task<std::optional<std::string>> FileHashCache::hashOf(std::string path) {
  auto before = regularFileStatus(path);
  if (!before) co_return std::nullopt;
  ensureLoaded();
  if (const auto* hash = known(path, *before)) co_return *hash;
  std::optional<std::string> hash;
  if (before->size < workerThreshold) {
    hash = sha256OfFile(path);
  } else {
    // A named function, not a temporary of the co_await expression: g++ 12 destroys those
    // twice.
    std::function<std::optional<std::string>()> work = [path] { return sha256OfFile(path); };
    hash = co_await onWorker(offLoop_, std::move(work));
  }
  if (!hash) co_return std::nullopt;
  remember(path, *before, regularFileStatus(path), *hash);
  co_return hash;
}

ui::Task<std::vector<std::optional<std::string>>> FileHashCache::hashesOf(
    std::vector<std::string> paths) {
  ensureLoaded();
  struct Read {
    std::size_t at;
    std::string path;
    FileStatus before;
    std::optional<std::string> hash;
    std::optional<FileStatus> after;
  };
  std::vector<std::optional<std::string>> hashes(paths.size());
  std::vector<Read> reads;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto before = regularFileStatus(paths[i]);
    if (!before) continue;
    if (const auto* hash = known(paths[i], *before)) {
      hashes[i] = *hash;
    } else {
      // Nothing is stored until the job ends, so a path given twice is read twice.
      reads.push_back({i, paths[i], *before});
    }
  }
  if (reads.empty()) co_return hashes;
  std::function<std::vector<Read>()> work = [reads = std::move(reads)]() mutable {
    for (auto& read : reads) {
      read.hash = sha256OfFile(read.path);
      read.after = regularFileStatus(read.path);
    }
    // The capture is no local variable, so without the move the whole list would be copied. The
    // job can therefore run only once.
    return std::move(reads);
  };
  for (auto& read : co_await onWorker(offLoop_, std::move(work))) {
    if (read.hash) remember(read.path, read.before, read.after, *read.hash);
    hashes[read.at] = std::move(read.hash);
  }
  co_return hashes;
}

}  // namespace app
