/*
 * Syncs a local folder with a WebDAV folder in both directions, one folder level at a time.
 * syncFolder() first checks that the other side answers, then sync() walks down with a Run that
 * carries the client, the trash, the old manifest and the new one being built. Each name is
 * decided by whether it is there, here and in the old manifest; fetch() and upload() then move the
 * file. The caller has to pass the returned manifest to the next run, or deletions look like new
 * files. The counters belong to the service, so its runs must not overlap.
 */
#include "app/features/fileserver/folder_sync_service.h"

#include <map>
#include <memory>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/service_dirs.h"
#include "app/core/fileserver/vanish_guard.h"
#include "app/core/fileserver/version_vector.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "app/features/fileserver/sync_paths.h"
#include "app/features/fileserver/sync_placement.h"

namespace app {

namespace fs = std::filesystem;

// Lives for one syncFolder() call. oldManifest refers to that coroutine's own parameter, so a Run
// must not outlive it.
struct FolderSyncService::Run {
  std::shared_ptr<WebDavDavClient> client;
  FileTrash trash;
  fs::path root;
  std::string peerDevice;
  const std::set<std::string>& oldManifest;
  std::set<std::string> newManifest;
};

FolderSyncService::FolderSyncService(FileHashCache& hashes, std::function<std::int64_t()> nowMs)
    : hashes_(hashes),
      nowMs_(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(wallClockMs)) {}

ui::Task<SyncResult> FolderSyncService::syncFolder(std::set<std::string> manifest, std::string root,
                                                   std::string password, std::string baseUrl,
                                                   FileTrash trash, std::string username,
                                                   std::string peerDevice) {
  uploaded_ = downloaded_ = removed_ = 0;
  // Has to come before the walk, which would take leftovers of cut downloads for new local files
  // and upload them.
  removeStaleIncoming(root);
  auto client = std::make_shared<WebDavDavClient>(
      std::move(username), std::move(password),
      WebDavClientOptions{.isSyncClient = true, .requestHash = true});
  // A run that cannot start hands the old manifest back unchanged, so the next one can still tell
  // deletions from new files.
  SyncResult failed{.manifest = manifest};
  try {
    // Only a probe: the result is dropped and sync() lists the folder again. Failures here become
    // a result, while later ones are thrown to the caller.
    co_await client->list(baseUrl);
  } catch (const WebDavException& e) {
    client->close();
    failed.refused = e.statusCode() == 403;
    co_return failed;
  } catch (const std::exception&) {
    client->close();
    co_return failed;
  }
  Run run{client, std::move(trash), fs::path(root), std::move(peerDevice), manifest, {}};
  // The error is held back so that the client is closed on both paths before it is thrown on.
  std::exception_ptr error;
  try {
    co_await sync(run, baseUrl, false, false, fs::path(root), "");
  } catch (...) {
    error = std::current_exception();
  }
  client->close();
  if (error) std::rethrow_exception(error);
  co_return SyncResult{std::move(run.newManifest), true, false, uploaded_, downloaded_, removed_};
}

// remoteMissing: the level has no remote folder. listedAbsent: its parent's listing showed
// that, which is the only proof that files once synced there were deleted on the other device;
// a 404 is not (through a relay it means the device cannot be reached).
ui::Task<void> FolderSyncService::sync(Run& run, std::string folderUrl, bool remoteMissing,
                                       bool listedAbsent, fs::path localDir, std::string relDir) {
  if (!relDir.empty() && ServiceDirs::nestedInside(relDir)) co_return;
  // Must be read before the folder is created below. Otherwise a folder deleted here would look
  // like an emptied one, and its deletion would not reach the other device.
  bool localExisted = fs::is_directory(localDir);
  fs::create_directories(localDir);

  std::vector<WebDavEntry> listing;
  if (!remoteMissing) {
    try {
      listing = co_await run.client->list(folderUrl);
    } catch (const WebDavException& e) {
      if (e.statusCode() != 404) throw;
      remoteMissing = true;
      listedAbsent = false;
    }
  }
  // Points into listing, which must stay unchanged while this map is in use.
  std::map<std::string, const WebDavEntry*> remote;
  std::vector<std::string> names;
  for (const auto& entry : listing) {
    // The name is what follows the folder's URL. It is decoded before it is checked, since
    // "..%2Fx" shows its separator only as "../x".
    auto raw = decodePercent(entry.href.substr(withTrailingSlash(folderUrl).size()));
    if (!raw.empty() && raw.back() == '/') raw.pop_back();
    // A name from the other device that could step out of this folder is never joined to it.
    if (!isSafeName(raw) || !remote.emplace(raw, &entry).second) continue;
    names.push_back(raw);
  }
  std::map<std::string, fs::directory_entry> local;
  for (const auto& item : fs::directory_iterator(localDir)) {
    auto name = item.path().filename().string();
    if (local.emplace(name, item).second && !remote.count(name)) names.push_back(name);
  }
  // A folder that is there but lists nothing on one side, while many of its files were synced
  // before, is taken for unavailable there, not emptied: nothing of it counts as deleted.
  bool remoteEmpty = !remoteMissing && listing.empty();
  // A folder that sync() has just created does not count as emptied.
  bool localEmpty = localExisted && local.empty();
  // The level is skipped as a whole, so nothing new in it is exchanged in this run either.
  if ((remoteEmpty || localEmpty) && keepIfUnavailable(run, relDir)) co_return;

  bool remoteExists = !remoteMissing;
  // Makes the remote folder only once something has to go into it, and at most once per level.
  auto ensureRemoteDir = [&]() -> ui::Task<void> {
    if (remoteExists) co_return;
    co_await run.client->mkcol(withTrailingSlash(folderUrl));
    remoteExists = true;
  };

  for (const auto& name : names) {
    if (name.empty() || name.front() == '.' || (relDir.empty() && name == trashFolderName)) {
      continue;
    }
    std::string rel = relDir.empty() ? name : relDir + "/" + name;
    std::string itemUrl = withTrailingSlash(folderUrl) + encodeUriComponent(name);
    fs::path localPath = localDir / name;
    auto theirs = remote.find(name);
    const WebDavEntry* there = theirs == remote.end() ? nullptr : theirs->second;
    auto found = local.find(name);
    std::error_code error;
    bool localDirHere = found != local.end() && found->second.is_directory(error);
    bool localFileHere = found != local.end() && found->second.is_regular_file(error);
    bool inManifest = run.oldManifest.count(rel) > 0;

    if (there && there->isDir) {
      // A folder on one side and a file on the other: both stay, and the name is not recorded.
      if (found != local.end() && !localDirHere) continue;
      co_await sync(run, itemUrl + "/", false, false, localPath, rel);
    } else if (there) {
      if (localDirHere) continue;
      if (localFileHere) {
        // Times matter only when the contents differ. With equal times, or none listed, neither
        // side is copied over the other.
        if (!co_await identical(localPath, *there) && there->modified) {
          auto localTime = fs::last_write_time(localPath);
          auto localUtc = std::chrono::file_clock::to_sys(localTime);
          if (*there->modified < localUtc) {
            // Only over what was listed, and the replaced file stays in the other device's trash.
            WebDavUploadOptions overListed{.unmodifiedSince = there->modified,
                                           .keepReplaced = true};
            co_await upload(run, itemUrl, localPath, overListed);
          } else if (*there->modified > localUtc) {
            co_await fetch(run, *there, localPath, rel);
          }
        }
        // Recorded even if the upload was refused, since the path exists on both sides and the
        // next run compares it again.
        run.newManifest.insert(rel);
      } else if (found != local.end()) {
        continue;
      } else if (inManifest) {
        try {
          // Synced before and missing here means it was deleted here. A failed removal does not
          // end the run; the path leaves the manifest either way, so the next run would fetch the
          // file as new.
          co_await run.client->remove(there->href);
          ++removed_;
        } catch (const std::exception&) {
        }
      } else {
        co_await fetch(run, *there, localPath, rel);
        run.newManifest.insert(rel);
      }
    } else if (localDirHere) {
      // The parent has to exist before its children. The subfolder itself is made one level down,
      // so an empty one is not created there.
      co_await ensureRemoteDir();
      co_await sync(run, itemUrl + "/", true, true, localPath, rel);
    } else if (localFileHere) {
      if (!inManifest) {
        co_await ensureRemoteDir();
        // A file that appeared there since the listing is left for the next run to compare.
        WebDavUploadOptions onlyNew{.onlyNew = true};
        if (co_await upload(run, itemUrl, localPath, onlyNew)) {
          run.newManifest.insert(rel);
        }
      } else if (!remoteMissing || listedAbsent) {
        // The file goes to the trash instead of being erased, so it can be restored.
        if (co_await run.trash.moveIn(localPath.string())) ++removed_;
      } else {
        // Without proof of a deletion the path stays known. Dropping it would make the file look
        // new in the next run.
        run.newManifest.insert(rel);
      }
    }
  }
}

ui::Task<void> FolderSyncService::fetch(Run& run, const WebDavEntry& remote, const fs::path& local,
                                        const std::string& rel) {
  // Taken before the transfer, so that placeFetched() can notice a local edit made while the
  // download ran.
  auto seen = localStateOf(local);
  fs::path staged = stagedPathFor(local);
  // The listed size and hash are what the file must be: a cut transfer is never placed.
  WebDavDownloadOptions checks{.expectedHash = remote.contentHash, .expectedSize = remote.size};
  co_await run.client->download(remote.href, staged, std::move(checks));
  bool kept = false;
  try {
    // Looks for a free name under the root, because rel is relative to it, and only when
    // placeFetched() asks.
    std::function<fs::path()> conflictPath = [&] {
      auto name = freeConflictName(rel, run.peerDevice, [&](const std::string& candidate) {
        return localStateOf(run.root / candidate).present;
      });
      return run.root / name;
    };
    auto placement =
        co_await placeFetched(run.trash, staged, local, seen, nowMs_(), std::move(conflictPath));
    kept = placement == Placement::keptLocal;
  } catch (...) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    throw;
  }
  // The local file won, so this does not count as a download.
  if (kept) co_return;
  auto folder = local.parent_path();
  co_await flushToDisk(folder);
  ++downloaded_;
}

bool FolderSyncService::keepIfUnavailable(Run& run, const std::string& relDir) {
  std::string prefix = relDir.empty() ? "" : relDir + "/";
  std::vector<std::string> known;
  // The set is sorted, so the paths with this prefix stand together. For "photos" the prefix
  // "photos/" finds "photos/p0.jpg" but not "photos2/x"; for the root it is empty and matches the
  // whole manifest.
  for (auto it = run.oldManifest.lower_bound(prefix);
       it != run.oldManifest.end() && it->starts_with(prefix); ++it) {
    known.push_back(*it);
  }
  if (!emptiedFolderLooksUnavailable(known.size())) return false;
  run.newManifest.insert(known.begin(), known.end());
  return true;
}

ui::Task<bool> FolderSyncService::upload(Run& run, const std::string& url, const fs::path& file,
                                         WebDavUploadOptions options) {
  try {
    std::function<void(std::int64_t, std::int64_t)> noProgress;
    co_await run.client->upload(url, file, noProgress, options);
  } catch (const WebDavException& e) {
    // 412 means that a condition set in options did not hold. Other errors end the run.
    if (e.statusCode() != 412) throw;
    co_return false;
  }
  ++uploaded_;
  co_return true;
}

// When both hashes are known they decide alone. Otherwise equal sizes are enough: two different
// files of 10 bytes count as identical. Without a listed hash or size the answer is false, and the
// times decide.
ui::Task<bool> FolderSyncService::identical(const fs::path& file, const WebDavEntry& remote) {
  std::error_code error;
  auto size = fs::file_size(file, error);
  bool sizesAgree = remote.size && !error && static_cast<std::int64_t>(size) == *remote.size;
  if (remote.contentHash) {
    if (auto hash = co_await hashes_.hashOf(file.string())) co_return *hash == *remote.contentHash;
  }
  co_return sizesAgree;
}

}  // namespace app
