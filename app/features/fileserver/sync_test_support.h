#pragma once

// Two or more devices for sync tests and benchmarks, each a real folder with its own index, trash,
// hash cache and WebDAV server on the loopback, and the pull of one device from the others as a
// pass runs it.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/service_dirs.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/indexed_sync_service.h"
#include "ui/loop/future.h"

namespace app::sync_testing {

namespace fs = std::filesystem;

inline void put(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

inline std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under the root that sync carries, by relative path, with its content.
inline std::map<std::string, std::string> treeOf(const FolderIndex& index, const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    auto rel = it->path().lexically_relative(root).generic_string();
    if (index.isIgnoredPath(rel)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) tree[rel] = contentOf(it->path());
  }
  return tree;
}

// What the trash holds, by relative path inside it, with the content.
inline std::map<std::string, std::string> trashOf(const fs::path& root) {
  std::map<std::string, std::string> items;
  auto trash = root / std::string(trashFolderName);
  if (!fs::exists(trash)) return items;
  for (const auto& item : fs::recursive_directory_iterator(trash)) {
    if (item.is_regular_file()) {
      items[item.path().lexically_relative(trash).generic_string()] = contentOf(item.path());
    }
  }
  return items;
}

struct Device {
  // `aheadMs`: how far this device's clock runs ahead of the wall clock.
  Device(const fs::path& base, std::string id, std::int64_t aheadMs = 0)
      : Device(base, id, base / id / "root", aheadMs) {}
  // A device serving a folder that exists elsewhere.
  Device(const fs::path& base, std::string id, fs::path folder, std::int64_t aheadMs = 0)
      : device(std::move(id)),
        root(std::move(folder)),
        support((fs::create_directories(base / device / "support"), base / device / "support")),
        clock([aheadMs] { return wallClockMs() + aheadMs; }),
        hashes(support, WorkerPool::shared().offLoop()),
        sharedIndex(std::make_shared<FolderIndex>(
            device, root.string(),
            FolderIndex::Options{.supportDir = support,
                                 .hashes = &hashes,
                                 .offLoop = WorkerPool::shared().offLoop(),
                                 .nowMs = clock})),
        sharedTrash(std::make_shared<FileTrash>(root.string(), 3)),
        index(*sharedIndex),
        trash(*sharedTrash) {
    fs::create_directories(root);
  }

  ui::Task<void> start() {
    server = std::make_unique<webdav::WebDavServer>(
        webdav::WebDavServerConfig{.root = root.string(),
                                   .username = "sync",
                                   .password = "pass",
                                   .basePort = 0,
                                   .slotAddress = "tok/" + device,
                                   .bindAddress = "127.0.0.1",
                                   .hashes = &hashes});
    server->setIndex(sharedIndex);
    server->setTrash(sharedTrash);
    co_await server->start();
  }
  ui::Task<void> stop() {
    if (server) co_await server->stop();
  }
  std::string baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(server->boundPort()) + "/";
  }

  // Fetches the peer's index as a pass does, with a client that stays open for the transfers.
  ui::Task<std::optional<GlobalPeer>> contact(Device& peer) {
    auto client = std::make_shared<WebDavDavClient>(
        "sync", "pass",
        WebDavClientOptions{.isSyncClient = true, .slotAddr = "tok/" + peer.device});
    auto fetched = client->fetchIndex(peer.baseUrl(), {}, {});
    auto index = co_await std::move(fetched);
    if (!index) co_return std::nullopt;
    client->setE2e(index->enc);
    co_return GlobalPeer{peer.device, std::move(*index), client, peer.baseUrl()};
  }

  fs::path operator/(const std::string& rel) const { return root / rel; }

  std::string device;
  fs::path root;
  fs::path support;
  std::function<std::int64_t()> clock;
  FileHashCache hashes;
  std::shared_ptr<FolderIndex> sharedIndex;
  std::shared_ptr<FileTrash> sharedTrash;
  FolderIndex& index;
  FileTrash& trash;
  std::unique_ptr<webdav::WebDavServer> server;
};

}  // namespace app::sync_testing
