#pragma once

// Content hashes of files, remembered across runs by path, size and modification time, so
// that an unchanged file is never read twice. One cache serves the whole process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/fileserver/debounced_file_save.h"
#include "app/core/fileserver/worker_pool.h"
#include "ui/loop/future.h"
#include "ui/loop/task.h"

namespace app {

class FileHashCache {
 public:
  // hashOf reads files this large or larger on a worker, smaller ones on the loop.
  static constexpr std::int64_t workerThreshold = 8 * 1024 * 1024;
  // Above this many entries a save drops those of files that are gone, then all of them.
  static constexpr std::size_t maxEntries = 20000;
  static constexpr auto saveDelay = std::chrono::seconds(3);

  // "fs_hash_cache.json" in the app's support directory, hashing on the shared worker pool.
  static FileHashCache& instance();

  // What tells a file's content unchanged: its size and modification time.
  struct FileStatus {
    std::int64_t size;
    std::int64_t mtimeMs;
    bool operator==(const FileStatus&) const = default;
  };

  // Without a support directory the hashes are kept in memory only.
  FileHashCache(std::filesystem::path supportDir, OffLoop offLoop, ui::Duration delay = saveDelay);

  // SHA-256 of the file's content as 64 lower-case hexadecimal digits; nothing when the path
  // is not a regular file (links followed) or cannot be read.
  ui::Task<std::optional<std::string>> hashOf(std::string path);
  // The hashes of several files, in their order, those not yet known read in one job on a
  // worker whatever their size: for the many small files of a scan, where the loop would
  // otherwise read them one by one. Each answer is the one hashOf would give.
  ui::Task<std::vector<std::optional<std::string>>> hashesOf(std::vector<std::string> paths);

 private:
  struct CacheEntry {
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::string hash;
  };

  void ensureLoaded();
  const std::string* known(const std::string& path, const FileStatus& status) const;
  // Keeps a hash read between two looks at the file that found it the same.
  void remember(const std::string& path, const FileStatus& before,
                const std::optional<FileStatus>& after, const std::string& hash);
  std::string encode();
  void store(const std::string& path, CacheEntry entry);

  std::filesystem::path supportDir_;
  OffLoop offLoop_;
  bool loaded_ = false;
  // In insertion order; a replaced entry keeps its place.
  std::vector<std::pair<std::string, CacheEntry>> entries_;
  std::unordered_map<std::string, std::size_t> positions_;
  DebouncedFileSave save_;
};

}  // namespace app
