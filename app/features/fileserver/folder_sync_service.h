#pragma once

// The older way of syncing the shared folder with a device that gives no folder index: a
// two-way walk of both trees over WebDAV listings. The manifest of the last sync with that
// device (the relative paths present on both sides when it ended) tells a deletion from a new
// file.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "app/core/fileserver/file_trash.h"
#include "app/core/webdav/webdav_client.h"
#include "ui/loop/task.h"

namespace app {

class FileHashCache;

struct SyncResult {
  std::set<std::string> manifest;
  bool ok = false;
  bool refused = false;
  std::int64_t uploaded = 0;
  std::int64_t downloaded = 0;
  std::int64_t removed = 0;
};

class FolderSyncService {
 public:
  explicit FolderSyncService(FileHashCache& hashes, std::function<std::int64_t()> nowMs = {});

  // One run between the folder at root and the other device's folder at baseUrl ("/" last).
  // Errors of transfers end the run and reach the caller. The other device's id names the
  // conflict copy of a file fetched over a local edit made during the run.
  ui::Task<SyncResult> syncFolder(std::set<std::string> manifest, std::string root,
                                  std::string password, std::string baseUrl, FileTrash trash,
                                  std::string username, std::string peerDevice);

 private:
  struct Run;
  ui::Task<void> sync(Run& run, std::string folderUrl, bool remoteMissing, bool listedAbsent,
                      std::filesystem::path localDir, std::string relDir);
  // An empty folder level that looks unavailable: its synced paths are kept as they were.
  bool keepIfUnavailable(Run& run, const std::string& relDir);
  // False when the other device refused it because its file changed since the listing.
  ui::Task<bool> upload(Run& run, const std::string& url, const std::filesystem::path& file,
                        WebDavUploadOptions options);
  ui::Task<bool> identical(const std::filesystem::path& file, const WebDavEntry& remote);
  ui::Task<void> fetch(Run& run, const WebDavEntry& remote, const std::filesystem::path& local,
                       const std::string& rel);

  FileHashCache& hashes_;
  std::function<std::int64_t()> nowMs_;
  std::int64_t uploaded_ = 0;
  std::int64_t downloaded_ = 0;
  std::int64_t removed_ = 0;
};

}  // namespace app
