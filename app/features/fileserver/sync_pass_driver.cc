/*
 * Runs a slot's sync passes with the other devices of its account, one pass at a time.
 * syncWithDevices checks whether a pass may start and publishes the reason for most refusals; pass
 * then contacts the devices in groups, syncs all those that gave an index together, and walks the
 * rest one by one. finish turns the gathered counts into the outcome, and it runs after errors and
 * stalls too. Run holds what belongs to one pass, while misses, backoffs and unchanged counts live
 * in the driver across passes. A pass cut by the stall timer keeps its place until it has really
 * ended.
 */
#include "app/features/fileserver/sync_pass_driver.h"

#include <algorithm>

#include "app/core/fileserver/folder_index.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using namespace std::chrono_literals;

ui::TimePoint now() { return ui::Loop::current().now(); }

std::int64_t millisSince(ui::TimePoint start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
}

}  // namespace

// The state of one pass. ended completes at the very end of finish, and a call that found a
// stalled pass waits for it.
struct SyncPassDriver::Run {
  ui::Completer<void> ended;
  bool stalled = false;
  std::string token;
  std::vector<std::string> relays;
  // Devices that answered over a way other than a relay; finish uses it to judge how the direct
  // ways did.
  std::set<std::string> directlyReached;
  // Every way the pass opened, so that a cancel can cut them.
  std::vector<std::weak_ptr<SyncWayClient>> ways;
  // The store's hit counts go on from pass to pass, so the starting values are kept and subtracted
  // in outcome.
  std::int64_t directHitsAtStart = 0;
  std::int64_t routeHitsAtStart[3] = {};
};

// What contacting one device came to. resultsPart reads it in this order: skipped, a fetched index
// in peer, opted out, a relay address to walk, and with none of them set the device was missed.
struct SyncPassDriver::Contact {
  std::string dev;
  bool optedOut = false;
  std::optional<GlobalPeer> peer;
  bool skipped = false;
  // Means something only together with skipped: the versions matched, so the device counts as
  // synced without any transfer.
  bool synced = false;
  std::optional<std::string> walkBase;
};

// The counts of a done outcome, as the pass gathers them.
struct SyncPassDriver::Tally : SyncInfo {
  std::int64_t directFailures = 0;
  // Devices that no way reached; finish hands them to the search on the local network.
  std::vector<std::string> missed;
  std::vector<std::string> errors;
};

// state, index, update, dial, runIndexed and runWalk are called without a check, so the host has
// to provide them. Its other callbacks are tested before use and may be left empty.
SyncPassDriver::SyncPassDriver(SyncPassHost host, PeerCandidateStore& store)
    : host_(std::move(host)), store_(store) {}

SyncPassDriver::~SyncPassDriver() {
  // Cuts the open ways first; the alive flag then stops progress reports that arrive after the
  // object is gone.
  dispose();
  *alive_ = false;
}

// The list given with the call wins, then the one in memory, then the stored one. An empty list
// means "not known" and never clears an earlier one.
std::vector<std::string> SyncPassDriver::effectivePeerSegs(
    const std::vector<std::string>& stored, const std::vector<std::string>& given,
    const std::vector<std::string>& inMemory) {
  if (!given.empty()) return given;
  if (!inMemory.empty()) return inMemory;
  return stored;
}

void SyncPassDriver::dispose() {
  if (disposed_) return;
  disposed_ = true;
  stallTimer_.cancel();
  if (run_) {
    // A pass still under way sees the flag at its next check and ends without publishing. Nothing
    // here waits for that.
    run_->stalled = true;
    for (auto& way : run_->ways) {
      if (auto open = way.lock()) open->close();
    }
  }
}

void SyncPassDriver::publish(SyncInfoKind kind) {
  if (!disposed_) host_.update({.syncInfo = SyncInfo::of(kind)});
}

bool SyncPassDriver::joinPending() const {
  return host_.prefs.getBool(key("fs_join_pending")).value_or(false);
}

ui::Task<void> SyncPassDriver::syncWithDevices(std::vector<std::string> given, bool force) {
  auto& prefs = host_.prefs;
  // The list is remembered and stored before any check, so a call that starts no pass still leaves
  // its devices for the next one.
  if (!given.empty()) {
    peerSegs_ = given;
    ui::spawn(prefs.setStringList(key(synckeys::kPeerDevices), given));
  }
  peerSegs_ = effectivePeerSegs(
      prefs.getStringList(key(synckeys::kPeerDevices)).value_or(platform::StringList{}), given,
      peerSegs_);
  if (run_) {
    // A stalled pass is being cancelled: the next one waits for its end, so that two passes
    // never work on the folder at once.
    if (!run_->stalled) co_return;
    auto ended = run_->ended.future();
    co_await ended;
    // Several calls may have waited for the same end. The first to go on starts the new pass, and
    // the others find it here and leave.
    if (run_ || disposed_) co_return;
  }
  const auto& state = host_.state();
  if (!state.syncEnabled || !state.running) co_return;
  auto index = host_.index();
  if (index && index->massVanishSuspected())
    co_return publish(SyncInfoKind::folderContentsVanished);
  if (host_.conflictingRoot && host_.conflictingRoot()) {
    co_return publish(SyncInfoKind::folderSharedWithOtherAccount);
  }
  if (state.deviceKey.empty()) co_return publish(SyncInfoKind::deviceNotRecognized);
  if (!state.config.remoteEnabled) co_return publish(SyncInfoKind::needRemoteAccess);
  // The gap is counted from the start of the last pass, not its end. The checks above come first,
  // so their reasons are shown even within the gap.
  if (!force && lastSyncStart_ && now() - *lastSyncStart_ < minimumGap) co_return;
  auto token = state.remoteToken();
  if (token.empty() || state.config.rootPath.empty()) co_return publish(SyncInfoKind::preparing);

  std::vector<std::string> others;
  for (const auto& dev : peerSegs_) {
    // Drops empty names, this device and repeats, keeping the order: d1, d2, d2, d3 on device d1
    // leaves d2 and d3.
    if (dev.empty() || dev == state.deviceKey) continue;
    if (std::find(others.begin(), others.end(), dev) == others.end()) others.push_back(dev);
  }
  if (others.empty()) co_return publish(SyncInfoKind::noOtherDevices);

  // This local pointer keeps the run alive until pass returns, as finish clears run_ and still
  // uses the run afterwards.
  auto run = std::make_shared<Run>();
  run->token = token;
  run_ = run;
  foreignResponders_ = 0;
  lastSyncStart_ = now();
  co_await pass(run, std::move(others), force);
}

ui::Task<void> SyncPassDriver::pass(std::shared_ptr<Run>& run, std::vector<std::string> others,
                                    bool force) {
  Tally tally;
  std::exception_ptr error;
  try {
    if (host_.publishDirectEndpoints) co_await host_.publishDirectEndpoints();
    run->directHitsAtStart = store_.directHits();
    for (int route = 0; route < 3; ++route) {
      run->routeHitsAtStart[route] = store_.hits(static_cast<PeerRoute>(route));
    }
    stallTimer_.cancel();
    // The timer holds the run weakly, so a pass that has ended is not kept in memory by it.
    stallTimer_ = ui::Timer::oneShot(stallAfter, [this, weak = std::weak_ptr<Run>(run)] {
      if (auto stalled = weak.lock()) stall(stalled);
    });
    host_.update({.syncing = true, .syncDoneBytes = 0, .syncTotalBytes = 0});

    run->relays = host_.relayHosts ? host_.relayHosts() : std::vector<std::string>{};
    auto preferred = host_.preferredRelayHost ? host_.preferredRelayHost() : std::string();
    if (auto it = std::find(run->relays.begin(), run->relays.end(), preferred);
        !preferred.empty() && it != run->relays.end()) {
      // Moves the preferred relay to the front and keeps the order of the rest: a, b, c with c
      // preferred becomes c, a, b.
      std::rotate(run->relays.begin(), it, std::next(it));
    }

    std::vector<Contact> contacts;
    if (host_.index()) {
      contacts = co_await inChunks<std::string, Contact>(
          others, devicesAtOnce,
          [this, &run, force](const std::string& dev) { return contact(run, dev, force); });
    }
    if (!run->stalled) co_await indexedPart(*run, contacts, tally);
    // Runs after a stall too: it starts no new walk then, but still notes which devices were
    // reached or missed.
    co_await resultsPart(*run, contacts, tally);
  } catch (...) {
    error = std::current_exception();
  }
  // Stands outside the try, so that an error still frees the slot for the next pass before it is
  // thrown on.
  finish(*run, tally, others.size());
  if (error) std::rethrow_exception(error);
}

// Tries the device's ways in the store's order until one gives a final answer: a matching version,
// an index, or a refusal. A way that fails is noted in the store and the next one is tried. With
// force, the backoff and the version shortcut are both left out.
ui::Task<SyncPassDriver::Contact> SyncPassDriver::contact(std::shared_ptr<Run>& run,
                                                          std::string dev, bool force) {
  Contact result{.dev = dev};
  if (!force && backoffActive(dev)) {
    result.skipped = true;
    co_return result;
  }
  std::vector<std::string> relayUrls;
  for (const auto& relay : run->relays) {
    relayUrls.push_back("https://" + relay + "/fs/" + encodeUriComponent(run->token) + "/" + dev +
                        "/");
  }
  // Asked with no relays, the store lists only the other ways. If it has none and direct ways are
  // not paused, a bridge is requested; the list is read again below, so a way ready by then is
  // tried.
  if (store_.directPause() == 0 && store_.candidatesFor(dev, {}).empty() && host_.ensureBridge) {
    host_.ensureBridge(dev);
  }
  const auto& config = host_.state().config;
  // The token is encoded in the relay URLs but stands plain here, because this text is compared
  // with what the responder calls itself.
  const auto slotAddr = run->token + "/" + dev;
  auto index = host_.index();
  auto& prefs = host_.prefs;

  for (const auto& candidate : store_.candidatesFor(dev, relayUrls)) {
    if (run->stalled) break;
    const bool relay = candidate.route == PeerRoute::relay;
    const auto started = now();
    // A relay gets no slot address, as its URL already names the token and the device.
    SyncWayCredentials credentials{config.username, config.password, relay ? "" : slotAddr};
    auto way = relay && host_.relayDial ? host_.relayDial(candidate, credentials)
                                        : host_.dial(candidate, credentials);
    run->ways.push_back(way);
    // Stays empty until the other side names itself. An empty value differs from slotAddr, so a
    // silent responder is treated like a wrong one.
    auto responder = std::make_shared<std::optional<std::string>>();
    auto onSlot = [responder](const std::string& slot) { *responder = slot; };
    auto onEndpoints = [this, dev](const std::vector<std::string>& endpoints) {
      store_.noteDirectEndpoints(dev, endpoints);
    };
    // A way that answered as nobody or as another slot: a relay's answer stands for the device
    // (skipped for this pass), any other way is just a failed way.
    auto wrongResponder = [&] {
      way->close();
      if (relay) {
        noteForeignResponder(dev, slotAddr, responder->value_or(""));
        result.skipped = true;
        return true;
      }
      store_.noteFailure(dev, candidate);
      return false;
    };
    auto reached = [&] {
      if (!relay) run->directlyReached.insert(dev);
    };
    bool failed = false;
    try {
      auto remoteVersion = prefs.getInt(key(synckeys::kRemoteVersion + dev));
      // The short way needs both sides' versions from the last indexed sync, and an own index that
      // has not moved since. With 40 stored for this device and 12 for the other, an own version
      // of 41 goes straight to the full index.
      if (!force && index && !dueForFullCompare(dev) && remoteVersion &&
          prefs.getInt(key(synckeys::kLocalVersion + dev)) == index->version()) {
        auto version = co_await way->fetchIndexVersion(candidate.baseUrl, onEndpoints, onSlot);
        if (*responder != slotAddr) {
          if (wrongResponder()) co_return result;
          continue;
        }
        store_.noteSuccess(dev, candidate, millisSince(started), false);
        // Neither side has changed since the last sync: the other still reports 12 and the own
        // index is still at 40. No index has to be fetched.
        if (version && *version == *remoteVersion) {
          store_.noteSuccess(dev, candidate);
          reached();
          ++unchangedPasses_[dev];
          way->close();
          result.skipped = true;
          result.synced = true;
          co_return result;
        }
        // The next request has to name its responder anew; the earlier answer must not stand in
        // for it.
        responder->reset();
      }
      auto remote = co_await way->fetchIndex(candidate.baseUrl, onEndpoints, onSlot);
      if (*responder != slotAddr) {
        if (wrongResponder()) co_return result;
        continue;
      }
      if (remote) {
        store_.noteSuccess(dev, candidate, millisSince(started), true);
        reached();
        auto client = way->davClient();
        // Has to come before the next line, which moves the index and its enc away.
        client->setE2e(remote->enc);
        result.peer = GlobalPeer{dev, std::move(*remote), client, candidate.baseUrl};
        co_return result;
      }
      way->close();
      if (!relay) {
        store_.noteFailure(dev, candidate);
      } else if (!result.walkBase) {
        // Only the first relay without an index is kept for a walk. The loop goes on, since a
        // later way may still deliver an index.
        result.walkBase = candidate.baseUrl;
      }
    } catch (const WebDavException& e) {
      way->close();
      // A 403 is the device's own refusal, so no other way is tried. Other errors only count
      // against the way.
      if (e.statusCode() == 403) {
        result.optedOut = true;
        co_return result;
      }
      failed = true;
    } catch (const std::exception&) {
      way->close();
      failed = true;
    }
    // A way cut by the cancel of a stalled pass did not fail on its own.
    if (failed && !run->stalled) store_.noteFailure(dev, candidate);
  }
  co_return result;
}

ui::Task<void> SyncPassDriver::indexedPart(Run& run, std::vector<Contact>& contacts, Tally& tally) {
  // The indexes move on to the sync: a copy of every peer's index would cost the pass as much
  // as reading it. What the pass needs of a peer afterwards is kept aside.
  std::vector<GlobalPeer> peers;
  struct Taken {
    std::string device;
    std::int64_t version;
    std::shared_ptr<WebDavDavClient> client;
  };
  std::vector<Taken> taken;
  for (auto& c : contacts) {
    if (!c.peer) continue;
    // Copied out before the move below empties the peer.
    taken.push_back({c.peer->device, c.peer->index.version, c.peer->client});
    peers.push_back(std::move(*c.peer));
  }
  auto index = host_.index();
  if (peers.empty() || !index) co_return;
  // Read before the sync: if the index moves on meanwhile, the stored number no longer matches,
  // and the next pass fetches the indexes again.
  const auto localVersion = index->version();
  std::optional<IndexedSyncResult> result;
  try {
    // The sync's last pieces may land on the loop after the driver is gone.
    auto progress = [this, alive = alive_, &run](std::int64_t done, std::int64_t total) {
      if (*alive && !disposed_ && !run.stalled)
        host_.update({.syncDoneBytes = done, .syncTotalBytes = total});
    };
    result = co_await host_.runIndexed(joinPending(), std::move(peers), progress);
  } catch (...) {
  }
  // The connections are closed whether the sync gave a result or threw. Without a result no
  // versions are stored, so the next pass cannot take the short way on the strength of this one.
  for (const auto& peer : taken) peer.client->close();
  if (!result) co_return;
  auto& prefs = host_.prefs;
  for (const auto& peer : taken) {
    ui::spawn(prefs.setInt(key(synckeys::kRemoteVersion + peer.device), peer.version));
    ui::spawn(prefs.setInt(key(synckeys::kLocalVersion + peer.device), localVersion));
  }
  tally.byIndex = static_cast<std::int64_t>(taken.size());
  // peers adds up three groups: synced by index, walked, and unchanged. One of each makes 3 peers
  // with byIndex 1 and byWalk 1.
  tally.peers += tally.byIndex;
  tally.downloaded += result->downloaded;
  tally.removed += result->removed;
  tally.conflicts += result->conflicts;
  tally.failed += result->failed;
  // Failures with devices reached through a relay say nothing about the direct ways and are left
  // out of this sum.
  for (const auto& [dev, failures] : result->failuresByPeer) {
    if (run.directlyReached.contains(dev)) tally.directFailures += failures;
  }
  tally.errors.insert(tally.errors.end(), result->errors.begin(), result->errors.end());
}

ui::Task<void> SyncPassDriver::resultsPart(Run& run, std::vector<Contact>& contacts, Tally& tally) {
  auto& prefs = host_.prefs;
  for (const auto& c : contacts) {
    // A device skipped for its backoff or a foreign answer is neither reached nor missed here, so
    // its waiting time does not grow.
    if (c.skipped) {
      if (c.synced) {
        ++tally.peers;
        peerReached(c.dev);
      }
    } else if (c.peer) {
      // indexedPart moved the content out, but the optional still holds a value, so this branch is
      // taken. The device was counted there, not here.
      peerReached(c.dev);
    } else if (c.optedOut) {
      ++tally.refused;
      // A refusal is an answer too, so the device's backoff ends.
      peerReached(c.dev);
    } else if (c.walkBase) {
      if (run.stalled) continue;
      const auto manifestKey = key(synckeys::kManifest + c.dev);
      std::optional<SyncResult> walked;
      try {
        auto stored = prefs.getStringList(manifestKey).value_or(platform::StringList{});
        walked = co_await host_.runWalk(std::set<std::string>(stored.begin(), stored.end()),
                                        *c.walkBase, c.dev);
      } catch (...) {
      }
      if (walked && walked->refused) {
        ++tally.refused;
        peerReached(c.dev);
      } else if (walked && walked->ok) {
        const std::vector<std::string> manifest(walked->manifest.begin(), walked->manifest.end());
        // Stored only after a walk that went well; a failed one leaves the previous manifest for
        // the next try.
        co_await prefs.setStringList(manifestKey, manifest);
        peerReached(c.dev);
        ++tally.peers;
        ++tally.byWalk;
        tally.uploaded += walked->uploaded;
        tally.downloaded += walked->downloaded;
        tally.removed += walked->removed;
      } else {
        // The relay did answer, so the device gets a backoff but is not put on the list for the
        // local search.
        peerMissed(c.dev);
      }
    } else {
      peerMissed(c.dev);
      tally.missed.push_back(c.dev);
    }
  }
}

void SyncPassDriver::finish(Run& run, const Tally& tally, std::size_t otherCount) {
  if (host_.saveDirectEndpoints) host_.saveDirectEndpoints();
  // run_ has to be cleared before ended completes below, or a waiting call would find the old pass
  // still in place and give up.
  if (run_.get() == &run) {
    stallTimer_.cancel();
    run_.reset();
  }
  // The join mark stays until a pass has synced with at least one device, so that a pass without
  // peers does not use it up.
  if (tally.peers > 0 && joinPending())
    ui::spawn(host_.prefs.setBool(key("fs_join_pending"), false));
  store_.notePassResult(tally.directFailures, !run.directlyReached.empty());
  auto info = outcome(run, tally, otherCount);
  // A cancelled pass leaves "stalled" on show: its counts are those of a half-done pass.
  if (!disposed_ && !run.stalled) {
    host_.update({.directPaused = store_.directPause() > 0,
                  .syncing = false,
                  .syncDoneBytes = 0,
                  .syncErrors = tally.errors,
                  .syncTotalBytes = 0,
                  .syncInfo = info});
  }
  run.ended.complete();
  if (!tally.missed.empty() && !disposed_ && host_.discoverPeersOnLan) {
    host_.discoverPeersOnLan(tally.missed, run.token);
  }
}

// One synced device is enough for done. Otherwise the outcome tells refused devices from those
// that could not be reached.
SyncInfo SyncPassDriver::outcome(Run& run, const Tally& tally, std::size_t otherCount) const {
  if (tally.peers >= 1) {
    auto routeDelta = [&](PeerRoute route) {
      return store_.hits(route) - run.routeHitsAtStart[static_cast<int>(route)];
    };
    // Copies only the SyncInfo part; the lists of missed devices and errors stay behind in the
    // tally.
    SyncInfo done = tally;
    done.kind = SyncInfoKind::done;
    done.offline = 0;
    done.directContacts = store_.directHits() - run.directHitsAtStart;
    done.directLan = routeDelta(PeerRoute::direct);
    done.directTunnel = routeDelta(PeerRoute::tunnel);
    done.directBridge = routeDelta(PeerRoute::bridge);
    done.directRoutesPaused = store_.directPause() > 0;
    return done;
  }
  // Devices answered for by another slot are not counted. Of 4 others with 1 foreign, n is 3: 3
  // refusals give allRefused, none gives allOffline, and 1 gives refused 1 and offline 2. Devices
  // skipped for their backoff fall under offline.
  auto n = static_cast<std::int64_t>(otherCount) - foreignResponders_;
  if (n <= 0) return SyncInfo::of(SyncInfoKind::noOtherDevices);
  auto r = tally.refused;
  if (r == n) return SyncInfo{.kind = SyncInfoKind::allRefused, .refused = r};
  if (r == 0) return SyncInfo{.kind = SyncInfoKind::allOffline, .offline = n};
  return SyncInfo{.kind = SyncInfoKind::offlineAndRefused, .refused = r, .offline = n - r};
}

// The stalled pass is cut off its peers and ends at its next step; it keeps the slot's one
// pass until then.
void SyncPassDriver::stall(const std::shared_ptr<Run>& run) {
  // Ignores a timer that fires for a pass that has ended or was already cut.
  if (run_ != run || run->stalled) return;
  // Set before the ways are closed, so that contact does not blame a way for the error which the
  // closing causes.
  run->stalled = true;
  for (auto& way : run->ways) {
    if (auto open = way.lock()) open->close();
  }
  if (!disposed_) {
    host_.update({.syncing = false, .syncInfo = SyncInfo::of(SyncInfoKind::stalled)});
  }
}

void SyncPassDriver::peerMissed(const std::string& device) {
  static constexpr std::chrono::seconds backoffs[] = {60s, 120s, 300s, 600s, 1200s};
  // Takes the count before this miss: the first miss waits 60 s, the second 120 s, and the fifth
  // and all later ones 1200 s.
  int misses = peerMisses_[device]++;
  peerBackoffUntil_[device] = now() + backoffs[std::min(misses, 4)];
}

bool SyncPassDriver::backoffActive(const std::string& device) const {
  auto it = peerBackoffUntil_.find(device);
  return it != peerBackoffUntil_.end() && now() < it->second;
}

// Clears the count along with the waiting time, so the next miss starts again at 60 s.
void SyncPassDriver::peerReached(const std::string& device) {
  peerMisses_.erase(device);
  peerBackoffUntil_.erase(device);
}

// Asking has an effect: a yes sets the count back to zero. After enough unchanged passes the full
// index is fetched once, so that matching versions cannot put off a real comparison for good.
bool SyncPassDriver::dueForFullCompare(const std::string& device) {
  auto it = unchangedPasses_.find(device);
  if (it == unchangedPasses_.end() || it->second < unchangedBeforeFullCompare) return false;
  it->second = 0;
  return true;
}

// Every device may then be contacted at once. The versions stored in the preferences stay, so the
// short way remains open.
void SyncPassDriver::forgetPeerMemory() {
  peerMisses_.clear();
  peerBackoffUntil_.clear();
  unchangedPasses_.clear();
}

void SyncPassDriver::noteForeignResponder(const std::string& device, const std::string& expected,
                                          const std::string& actual) {
  // Counted before the check for a log, because outcome needs the number either way.
  ++foreignResponders_;
  if (!host_.log) return;
  host_.log("[fs][" + host_.slotId + "] сосед " + device + ": ожидали «" + expected +
            "», ответил «" + (actual.empty() ? "без паспорта (старая версия)" : actual) +
            "» — пропущен");
}

}  // namespace app
