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
  // Files this large or larger are hashed on a worker; smaller ones on the loop.
  static constexpr std::int64_t workerThreshold = 8 * 1024 * 1024;
  // Above this many entries a save drops those of files that are gone, then all of them.
  static constexpr std::size_t maxEntries = 20000;
  static constexpr auto saveDelay = std::chrono::seconds(3);

  // "fs_hash_cache.json" in the app's support directory, hashing on the shared worker pool.
  static FileHashCache& instance();

  // Without a support directory the hashes are kept in memory only.
  FileHashCache(std::filesystem::path supportDir, OffLoop offLoop, ui::Duration delay = saveDelay);

  // SHA-256 of the file's content as 64 lower-case hexadecimal digits; nothing when the path
  // is not a regular file (links followed) or cannot be read.
  ui::Task<std::optional<std::string>> hashOf(std::string path);

 private:
  struct CacheEntry {
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::string hash;
  };

  void ensureLoaded();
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
