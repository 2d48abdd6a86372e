#pragma once

// The sync passes of one slot: which devices to contact and by which way, what the slot
// remembers of each device between passes, and the outcome the panel and the tray show.
// One pass runs at a time; a pass that stalls is cancelled, and the next one starts only once
// it has ended.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/features/fileserver/file_server_config.h"
#include "app/features/fileserver/folder_sync_service.h"
#include "app/features/fileserver/indexed_sync_service.h"
#include "app/features/fileserver/peer_candidate_store.h"
#include "app/features/fileserver/sync_way.h"
#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace platform {
class SettingsStore;
}

namespace app {

namespace synckeys {
inline constexpr const char* kPeerDevices = "fs_peer_devices";
inline constexpr const char* kRemoteVersion = "fs_sync_rver_";
inline constexpr const char* kLocalVersion = "fs_sync_lver_";
inline constexpr const char* kManifest = "fs_sync_manifest_";
}  // namespace synckeys

// What a pass needs of its slot's controller.
struct SyncPassHost {
  platform::SettingsStore& prefs;
  std::string slotId;
  // The slot-scoped form of a settings key.
  std::function<std::string(const std::string&)> key;
  std::function<const FileServerState&()> state;
  // Publishes the change and pushes the tray.
  std::function<void(const FileServerState::Change&)> update;
  std::function<std::shared_ptr<FolderIndex>()> index;
  std::function<std::optional<std::string>()> conflictingRoot;
  std::function<std::vector<std::string>()> relayHosts;
  std::function<std::string()> preferredRelayHost;
  std::function<ui::Task<void>()> publishDirectEndpoints;
  std::function<void()> saveDirectEndpoints;
  std::function<void(std::vector<std::string> missed, std::string token)> discoverPeersOnLan;
  // Asks for a peer-to-peer bridge to the device, without waiting.
  std::function<void(const std::string& device)> ensureBridge;
  std::function<void(const std::string&)> log;
  // LAN, tunnel and bridge ways; the relay way when relayDial is empty.
  SyncWayDialer dial = dialWebDav;
  SyncWayDialer relayDial;
  std::function<ui::Task<IndexedSyncResult>(bool joinPending, std::vector<GlobalPeer> peers,
                                            IndexedSyncService::Progress progress)>
      runIndexed;
  std::function<ui::Task<SyncResult>(std::set<std::string> manifest, std::string walkBase,
                                     std::string device)>
      runWalk;
};

class SyncPassDriver {
 public:
  static constexpr auto minimumGap = std::chrono::seconds(20);
  static constexpr auto stallAfter = std::chrono::seconds(900);
  static constexpr std::size_t devicesAtOnce = 6;
  static constexpr int unchangedBeforeFullCompare = 10;

  SyncPassDriver(SyncPassHost host, PeerCandidateStore& store);
  ~SyncPassDriver();
  SyncPassDriver(const SyncPassDriver&) = delete;
  SyncPassDriver& operator=(const SyncPassDriver&) = delete;

  // One pass; an empty list stands for the peers known from earlier calls.
  ui::Task<void> syncWithDevices(std::vector<std::string> peerSegs, bool force = false);

  static std::vector<std::string> effectivePeerSegs(const std::vector<std::string>& stored,
                                                    const std::vector<std::string>& given,
                                                    const std::vector<std::string>& inMemory);

  bool running() const { return run_ != nullptr; }
  // The passes belong to the driver: once it is gone they end at their next wake-up.
  ui::AliveFlag aliveFlag() const { return alive_; }
  const std::vector<std::string>& peerSegs() const { return peerSegs_; }
  // Forgets misses, back-offs and unchanged counts of every device.
  void forgetPeerMemory();
  void peerReached(const std::string& device);
  // Outcomes are no longer published; a running pass is cancelled.
  void dispose();

 private:
  struct Run;
  struct Contact;
  struct Tally;

  ui::Task<void> pass(std::shared_ptr<Run>& run, std::vector<std::string> others, bool force);
  ui::Task<Contact> contact(std::shared_ptr<Run>& run, std::string device, bool force);
  ui::Task<void> indexedPart(Run& run, std::vector<Contact>& contacts, Tally& tally);
  ui::Task<void> resultsPart(Run& run, std::vector<Contact>& contacts, Tally& tally);
  void finish(Run& run, const Tally& tally, std::size_t otherCount);
  SyncInfo outcome(Run& run, const Tally& tally, std::size_t otherCount) const;
  void stall(const std::shared_ptr<Run>& run);
  void publish(SyncInfoKind kind);

  void peerMissed(const std::string& device);
  bool backoffActive(const std::string& device) const;
  bool dueForFullCompare(const std::string& device);
  void noteForeignResponder(const std::string& device, const std::string& expected,
                            const std::string& actual);
  bool joinPending() const;
  std::string key(const std::string& base) const { return host_.key(base); }

  SyncPassHost host_;
  PeerCandidateStore& store_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Run> run_;
  std::optional<ui::TimePoint> lastSyncStart_;
  std::int64_t foreignResponders_ = 0;
  std::vector<std::string> peerSegs_;
  std::map<std::string, int> peerMisses_;
  std::map<std::string, ui::TimePoint> peerBackoffUntil_;
  std::map<std::string, int> unchangedPasses_;
  ui::Timer stallTimer_;
  bool disposed_ = false;
};

// Runs the action over the items `atOnce` at a time, keeping the results in item order. Each
// result lands in its place instead of being copied out of a future: a peer's index in it is
// as large as the folder.
template <class Result>
ui::Task<void> resultInto(ui::Task<Result> task,
                          std::shared_ptr<std::vector<std::optional<Result>>> slots,
                          std::size_t at) {
  (*slots)[at].emplace(co_await task);
}

template <class Item, class Result, class Action>
ui::Task<std::vector<Result>> inChunks(std::vector<Item> items, std::size_t atOnce, Action action) {
  auto slots = std::make_shared<std::vector<std::optional<Result>>>(items.size());
  for (std::size_t at = 0; at < items.size(); at += atOnce) {
    std::vector<ui::Future<void>> chunk;
    for (std::size_t i = at; i < std::min(items.size(), at + atOnce); ++i) {
      chunk.push_back(ui::start(resultInto<Result>(action(items[i]), slots, i)));
    }
    for (auto& future : chunk) co_await future;
  }
  std::vector<Result> results;
  for (auto& slot : *slots) results.push_back(std::move(*slot));
  co_return results;
}

}  // namespace app
