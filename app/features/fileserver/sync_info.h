#pragma once

// The outcome of a slot's last sync pass, as the file server panel and the tray read it.

#include <cstdint>
#include <string>

namespace app {

enum class SyncInfoKind {
  none,
  folderSharedWithOtherAccount,
  folderContentsVanished,
  deviceNotRecognized,
  deviceRemovedFromAccount,
  needRemoteAccess,
  preparing,
  noOtherDevices,
  done,
  allRefused,
  offlineAndRefused,
  allOffline,
  stalled,
};

// "SyncInfoKind." and the member's name.
std::string toString(SyncInfoKind kind);

struct SyncInfo {
  SyncInfoKind kind = SyncInfoKind::none;
  std::int64_t peers = 0;
  std::int64_t uploaded = 0;
  std::int64_t downloaded = 0;
  std::int64_t removed = 0;
  std::int64_t byIndex = 0;
  std::int64_t byWalk = 0;
  std::int64_t conflicts = 0;
  std::int64_t refused = 0;
  std::int64_t offline = 0;
  std::int64_t directContacts = 0;
  std::int64_t directLan = 0;
  std::int64_t directTunnel = 0;
  std::int64_t directBridge = 0;
  bool directRoutesPaused = false;
  std::int64_t failed = 0;

  static SyncInfo of(SyncInfoKind kind) { return SyncInfo{.kind = kind}; }
  bool operator==(const SyncInfo&) const = default;
};

}  // namespace app
