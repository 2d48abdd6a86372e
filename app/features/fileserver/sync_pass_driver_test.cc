/*
 * Runs the sync pass driver against a fake host, so that a whole pass plays out on the test loop
 * without a network. Each test scripts answers by base URL, starts passes and pumps the loop's
 * clock. It then checks the published state, the counters and what was written to the settings
 * store. The dial callback turns a candidate address into a FakeWay bound to its scripted answer,
 * and the runIndexed and runWalk callbacks stand in for the real transfers with fixed results. The
 * driver is built on first use, so answers and host changes can be arranged before it.
 */
#include "app/features/fileserver/sync_pass_driver.h"

#include <gtest/gtest.h>

#include "app/core/storage/storage_test_support.h"
#include "app/features/fileserver/sync_test_support.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// How one way of one device answers.
struct FakeAnswer {
  std::string responder;  // empty: no slot header
  // An empty value makes the version query return nothing, while an index fetch then reports
  // version 0.
  std::optional<std::int64_t> version = 1;
  bool hasIndex = true;
  bool refuses = false;  // 403: sync off there
  bool hangs = false;    // until the way is cut
  // Both counters rise only after answerHead has let the request through, so refused, unreachable
  // and cut requests are not counted.
  int versionQueries = 0;
  int indexFetches = 0;
};

class FakeWay : public SyncWayClient {
 public:
  explicit FakeWay(FakeAnswer* answer) : answer_(answer) {}

  // The slot is reported before the version is returned, so the driver learns who answered before
  // it gets the result.
  ui::Task<std::optional<std::int64_t>> fetchIndexVersion(
      std::string, WebDavDavClient::EndpointsCallback,
      WebDavDavClient::SlotCallback onSlot) override {
    co_await answerHead(onSlot);
    ++answer_->versionQueries;
    co_return answer_->version;
  }
  ui::Task<std::optional<RemoteIndex>> fetchIndex(std::string, WebDavDavClient::EndpointsCallback,
                                                  WebDavDavClient::SlotCallback onSlot) override {
    co_await answerHead(onSlot);
    ++answer_->indexFetches;
    if (!answer_->hasIndex) co_return std::nullopt;
    co_return RemoteIndex{.version = answer_->version.value_or(0)};
  }
  std::shared_ptr<WebDavDavClient> davClient() override { return client_; }
  void close() override {
    // A completer can be completed only once, so a repeated close must do nothing. The error wakes
    // a request parked in answerHead, which then fails like a broken connection.
    if (!cut_.isCompleted()) cut_.completeError(std::make_exception_ptr(WebDavException("cut")));
  }

 private:
  // The order decides what the driver sees: an address without a script fails as unreachable, a
  // hanging one waits for close, and a refusal throws 403 before any slot is named. An empty
  // responder leaves onSlot uncalled.
  ui::Task<void> answerHead(const WebDavDavClient::SlotCallback& onSlot) {
    if (!answer_) throw WebDavException("Нет соединения");
    if (answer_->hangs) co_await cut_.future();
    if (answer_->refuses) throw WebDavException("Синхронизация выключена", 403);
    if (!answer_->responder.empty()) onSlot(answer_->responder);
  }

  // Points into the fixture's answers_ map. Adding entries to a std::map does not move the
  // existing ones, so the pointer holds until its entry is erased.
  FakeAnswer* answer_;
  ui::Completer<void> cut_;
  std::shared_ptr<WebDavDavClient> client_ = std::make_shared<WebDavDavClient>("u", "p");
};

class SyncPassDriverTest : public testing::StoreFixture {
 protected:
  // Starts from a state that passes every gate, so a test has to switch off only the one it is
  // about.
  SyncPassDriverTest() : device_(dir(), "d1") {
    state_.running = true;
    state_.deviceKey = "d1";
    state_.accountLogin = "alice@example.org";
    state_.config.rootPath = device_.root.string();
    state_.config.remoteEnabled = true;
  }

  // The settings writes a pass does not wait for land before the store goes.
  ~SyncPassDriverTest() override {
    // The driver goes first, so that its passes end at their next wake-up while the loop is still
    // being run below.
    driver_.reset();
    finish(device_.index.flush());
    // Writes land in order: once this one has, so have those nobody waited for.
    finish(store().setBool("test_drain", true));
    // As the controller tests do: what the worker threads still post back lands too.
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  // Resetting driver_ makes the next call build a driver with no memory of misses, back-offs or
  // the last start, while the store and the settings stay.
  SyncPassDriver& driver() {
    if (!driver_) driver_ = std::make_unique<SyncPassDriver>(host(), store_);
    return *driver_;
  }

  SyncPassHost host() {
    SyncPassHost host{store(), "slot"};
    // The base is completed before the suffix is added, so the stored version of d2 is found under
    // "fs_sync_rver_d2::slot".
    host.key = [](const std::string& base) { return base + "::slot"; };
    host.state = [this]() -> const FileServerState& { return state_; };
    host.update = [this](const FileServerState::Change& change) {
      state_ = state_.copyWith(change);
      // Changes without an outcome, such as a bare syncing flag, update the state but leave no
      // entry here.
      if (change.syncInfo) published_.push_back(change.syncInfo->kind);
    };
    host.index = [this]() { return withIndex_ ? device_.sharedIndex : nullptr; };
    host.conflictingRoot = [this]() { return conflict_; };
    host.relayHosts = [] { return std::vector<std::string>{"relay.example"}; };
    host.preferredRelayHost = [] { return std::string(); };
    host.log = [this](const std::string& line) { log_.push_back(line); };
    host.discoverPeersOnLan = [this](std::vector<std::string> missed, std::string) {
      discoveries_.push_back(missed);
    };
    // With relayDial empty, relay ways come through here too, so dials_ counts both kinds. An
    // unknown address still counts as a dial and then fails on its first request.
    host.dial = [this](const PeerCandidate& candidate, const SyncWayCredentials&) {
      ++dials_;
      auto it = answers_.find(candidate.baseUrl);
      return std::make_shared<FakeWay>(it == answers_.end() ? nullptr : &it->second);
    };
    host.runIndexed = [this](bool, std::vector<GlobalPeer> peers,
                             IndexedSyncService::Progress) -> ui::Task<IndexedSyncResult> {
      ++indexedRuns_;
      // The count goes up before the wait, so two runs that overlap while held would show as a
      // maximum of 2.
      maxIndexedAtOnce_ = std::max(maxIndexedAtOnce_, ++indexedNow_);
      if (holdIndexed_) co_await holdIndexed_->future();
      --indexedNow_;
      // The total depends on the number of peers passed in: one peer gives 2 downloads, two give
      // 4, so a test can tell how many reached the indexed part.
      co_return IndexedSyncResult{.downloaded = static_cast<std::int64_t>(peers.size()) * 2,
                                  .conflicts = 1};
    };
    host.runWalk = [this](std::set<std::string>, std::string walkBase,
                          std::string) -> ui::Task<SyncResult> {
      walks_.push_back(walkBase);
      co_return SyncResult{.manifest = {"a.txt"}, .ok = true, .uploaded = 1};
    };
    return host;
  }

  // Must equal the base URL the driver builds for its relay candidate, trailing slash included,
  // because the answers are looked up by exact string.
  static std::string relayOf(const std::string& dev) {
    return "https://relay.example/fs/alice/" + dev + "/";
  }
  // Each call sets the responder back to the device's own slot and keeps the other fields, so a
  // test that wants a wrong responder must assign it after the call.
  FakeAnswer& relayAnswer(const std::string& dev) {
    auto& answer = answers_[relayOf(dev)];
    answer.responder = "alice/" + dev;
    return answer;
  }
  FakeAnswer& lanAnswer(const std::string& dev, const std::string& endpoint) {
    // Without a noted endpoint the driver has no LAN candidate for the device, and the scripted
    // answer would never be asked for.
    store_.noteDirectEndpoints(dev, {endpoint});
    auto& answer = answers_["http://" + endpoint + "/"];
    answer.responder = "alice/" + dev;
    return answer;
  }

  void pass(std::vector<std::string> peers, bool force = false) {
    finish(driver().syncWithDevices(std::move(peers), force));
  }

  sync_testing::Device device_;
  FileServerState state_;
  PeerCandidateStore store_;
  std::unique_ptr<SyncPassDriver> driver_;
  std::map<std::string, FakeAnswer> answers_;
  std::optional<std::string> conflict_;
  bool withIndex_ = true;
  std::vector<SyncInfoKind> published_;
  std::vector<std::string> log_;
  std::vector<std::vector<std::string>> discoveries_;
  std::vector<std::string> walks_;
  // While set and not completed, it parks runIndexed in the middle of a pass. Once completed it
  // holds up no later run either.
  std::optional<ui::Completer<void>> holdIndexed_;
  int dials_ = 0;
  int indexedRuns_ = 0;
  int indexedNow_ = 0;
  int maxIndexedAtOnce_ = 0;
};

// The case without a device id also has remote access off and still expects deviceNotRecognized,
// which fixes the order of those two gates. The passes are forced so that the minimum gap cannot
// be what stops them.
TEST_F(SyncPassDriverTest, GatesDecideBeforeAnyDeviceIsContacted) {
  struct Case {
    const char* name;
    std::function<void(FileServerState&, std::optional<std::string>&)> arrange;
    std::optional<SyncInfoKind> shown;  // nothing: the call changes nothing
  };
  const Case cases[] = {
      {"sync off", [](auto& s, auto&) { s.syncEnabled = false; }, std::nullopt},
      {"server stopped", [](auto& s, auto&) { s.running = false; }, std::nullopt},
      {"other account's root", [](auto&, auto& conflict) { conflict = "/elsewhere"; },
       SyncInfoKind::folderSharedWithOtherAccount},
      {"no device id, remote off",
       [](auto& s, auto&) {
         s.deviceKey.clear();
         s.config.remoteEnabled = false;
       },
       SyncInfoKind::deviceNotRecognized},
      {"remote access off", [](auto& s, auto&) { s.config.remoteEnabled = false; },
       SyncInfoKind::needRemoteAccess},
      {"no token", [](auto& s, auto&) { s.accountLogin.clear(); }, SyncInfoKind::preparing},
      {"only this device and empty ids", [](auto&, auto&) {}, SyncInfoKind::noOtherDevices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = state_;
    published_.clear();
    conflict_.reset();
    c.arrange(state_, conflict_);
    auto before = state_;
    // The list names only this device, twice, and an empty id, so even the last case, with every
    // gate open, has nobody to contact.
    pass({"d1", "", "d1"}, true);
    if (c.shown) {
      EXPECT_EQ(published_, std::vector<SyncInfoKind>{*c.shown});
    } else {
      EXPECT_TRUE(published_.empty());
      EXPECT_EQ(state_, before);
    }
    EXPECT_EQ(dials_, 0);
    state_ = saved;
  }
  // The list is stored as given, duplicates and empty id included; filtering happens when a pass
  // picks its devices.
  EXPECT_EQ(store().getStringList("fs_peer_devices::slot"), (platform::StringList{"d1", "", "d1"}));
}

// d1 is this device, so three others remain. With one refusing, d2 answers 403 and d3 and d4 have
// no answer: 1 refused, 2 offline.
TEST_F(SyncPassDriverTest, OutcomeCountsOfflineAndRefusedDevices) {
  struct Case {
    int refusing;
    SyncInfo expected;
  };
  const Case cases[] = {
      {0, {.kind = SyncInfoKind::allOffline, .offline = 3}},
      {1, {.kind = SyncInfoKind::offlineAndRefused, .refused = 1, .offline = 2}},
      {3, {.kind = SyncInfoKind::allRefused, .refused = 3}},
  };
  for (const auto& c : cases) {
    answers_.clear();
    for (int i = 0; i < c.refusing; ++i) relayAnswer("d" + std::to_string(i + 2)).refuses = true;
    // A new driver per case keeps the misses of one case out of the next.
    driver_.reset();
    pass({"d1", "d2", "d3", "d4"}, true);
    EXPECT_EQ(state_.syncInfo, c.expected) << c.refusing;
    EXPECT_FALSE(state_.syncing);
  }
  // The unreachable devices are looked for on the LAN.
  EXPECT_EQ(discoveries_.front(), (std::vector<std::string>{"d2", "d3", "d4"}));
}

TEST_F(SyncPassDriverTest, ARelayAnsweringForAnotherSlotIsSkippedAndLogged) {
  relayAnswer("d2").responder = "alice/d7";
  pass({"d2"}, true);
  // A foreign responder counts as neither offline nor refused, so with d2 as the only peer the
  // pass ends as if there were none.
  EXPECT_EQ(state_.syncInfo.kind, SyncInfoKind::noOtherDevices);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "[fs][slot] сосед d2: ожидали «alice/d2», ответил «alice/d7» — пропущен");

  relayAnswer("d2").responder = "";
  pass({"d2"}, true);
  EXPECT_NE(log_[1].find("без паспорта (старая версия)"), std::string::npos);
}

TEST_F(SyncPassDriverTest, AnUnforcedPassKeepsTwentySecondsFromTheLastStart) {
  relayAnswer("d2");
  pass({"d2"});
  EXPECT_EQ(indexedRuns_, 1);
  // At 19 s the unforced call is inside the 20 s gap and runs nothing. The forced one ignores the
  // gap, and also runs the indexed part although the peer's version has not changed.
  loop_.pump(19s);
  pass({"d2"});
  EXPECT_EQ(indexedRuns_, 1);
  pass({"d2"}, true);
  EXPECT_EQ(indexedRuns_, 2);
}

// The wait grows with each miss in a row and stays at 1200 s from the fifth on.
TEST_F(SyncPassDriverTest, AMissedDeviceIsBackedOffLongerEachTime) {
  const std::chrono::seconds backoffs[] = {60s, 120s, 300s, 600s, 1200s, 1200s};
  for (auto backoff : backoffs) {
    int before = dials_;
    pass({"d2"});
    EXPECT_EQ(dials_, before + 1) << "asked once per pass";
    // Even the shortest wait, 59 s, is past the 20 s gap, so only the back-off can explain that
    // the device is not asked.
    loop_.pump(backoff - 1s);
    pass({"d2"});
    EXPECT_EQ(dials_, before + 1) << "not asked before " << backoff.count() << " s";
    // Moves past both limits at once: after the first miss 79 s have gone by, more than the 60 s
    // back-off, and 20 s since the pass in between.
    loop_.pump(SyncPassDriver::minimumGap);
  }
  int before = dials_;
  pass({"d2"});
  loop_.pump(30s);
  pass({"d2"}, true);
  EXPECT_EQ(dials_, before + 2) << "a forced pass asks at once";
}

TEST_F(SyncPassDriverTest, AnUnchangedPeerCostsOneVersionQuery) {
  auto& d2 = relayAnswer("d2");
  pass({"d2"}, true);
  EXPECT_EQ(d2.indexFetches, 1);
  EXPECT_EQ(state_.syncInfo.byIndex, 1);

  loop_.pump(20s);
  // The empty list stands for the peers of the first pass. That pass left the remote and local
  // versions in the store, so one matching version query is enough, and the peer still counts as
  // synced.
  pass({});
  EXPECT_EQ(d2.versionQueries, 1);
  EXPECT_EQ(d2.indexFetches, 1);
  EXPECT_EQ(state_.syncInfo.kind, SyncInfoKind::done);
  EXPECT_EQ(state_.syncInfo.peers, 1);
  EXPECT_EQ(indexedRuns_, 1);

  // A local change: the stored local version no longer matches, so the full index comes.
  sync_testing::put(device_ / "new.txt", "x");
  EXPECT_TRUE(finish(device_.index.scan()));
  loop_.pump(20s);
  pass({});
  // The version query is skipped altogether here: with the local side changed, the peer's version
  // alone could not show that the two folders agree.
  EXPECT_EQ(d2.versionQueries, 1);
  EXPECT_EQ(d2.indexFetches, 2);
}

// The first pass fetches the index, the next ten only ask for the version, and the eleventh after
// it fetches the index without asking.
TEST_F(SyncPassDriverTest, TenUnchangedContactsBringAFullCompare) {
  auto& d2 = relayAnswer("d2");
  pass({"d2"}, true);
  for (int i = 0; i < 10; ++i) {
    loop_.pump(20s);
    pass({});
  }
  EXPECT_EQ(d2.versionQueries, 10);
  EXPECT_EQ(d2.indexFetches, 1);
  loop_.pump(20s);
  pass({});
  EXPECT_EQ(d2.versionQueries, 10);
  EXPECT_EQ(d2.indexFetches, 2);
}

TEST_F(SyncPassDriverTest, DoneCountsRoutesAndWalks) {
  lanAnswer("d2", "192.168.1.20:8080");
  relayAnswer("d3").hasIndex = false;  // an older device: synced by walking its tree
  // d2 goes through the indexed run, which gives 2 downloads and 1 conflict; d3 is walked, which
  // gives 1 upload. Only d2 counts as direct, since d3 was reached through the relay.
  pass({"d2", "d3"}, true);
  const SyncInfo expected{.kind = SyncInfoKind::done,
                          .peers = 2,
                          .uploaded = 1,
                          .downloaded = 2,
                          .byIndex = 1,
                          .byWalk = 1,
                          .conflicts = 1,
                          .directContacts = 1,
                          .directLan = 1};
  EXPECT_EQ(state_.syncInfo, expected);
  EXPECT_EQ(walks_, std::vector<std::string>{relayOf("d3")});
  // A walked device leaves its manifest for the next walk, an indexed one the version that later
  // passes compare with.
  EXPECT_EQ(store().getStringList("fs_sync_manifest_d3::slot"), platform::StringList{"a.txt"});
  EXPECT_EQ(store().getInt("fs_sync_rver_d2::slot"), 1);
}

TEST_F(SyncPassDriverTest, AFailingLanWayFallsBackToTheRelay) {
  // The LAN address answers for d9 while d2 is expected, as when another device has taken over the
  // address.
  lanAnswer("d2", "192.168.1.20:8080").responder = "alice/d9";
  auto& relay = relayAnswer("d2");
  pass({"d2"}, true);
  EXPECT_EQ(relay.indexFetches, 1);
  EXPECT_EQ(state_.syncInfo.peers, 1);
  EXPECT_EQ(state_.syncInfo.directContacts, 0);
  EXPECT_TRUE(log_.empty()) << "a wrong answer on a LAN way is a failed way, not a foreign peer";
}

// The relay side supplies the way through a relay; LAN ways stay plain WebDAV clients.
TEST_F(SyncPassDriverTest, RelayWaysGoThroughTheRelaySidesTransport) {
  lanAnswer("d2", "192.168.1.20:8080").responder = "alice/d9";
  auto& relay = relayAnswer("d2");
  std::vector<PeerCandidate> relayed;
  std::vector<std::string> slotAddrs;
  // The qualified call is needed because the local variable hides the member function of the same
  // name.
  auto host = this->host();
  host.relayDial = [&](const PeerCandidate& candidate, const SyncWayCredentials& credentials) {
    relayed.push_back(candidate);
    slotAddrs.push_back(credentials.slotAddr);
    return std::make_shared<FakeWay>(&relay);
  };
  // Set before the first driver() call, which would otherwise build one from the unchanged host.
  driver_ = std::make_unique<SyncPassDriver>(std::move(host), store_);
  pass({"d2"}, true);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].key, "relay:relay.example");
  EXPECT_EQ(slotAddrs[0], "") << "a relay path names the device itself";
  EXPECT_EQ(dials_, 1) << "the LAN way";
  EXPECT_EQ(state_.syncInfo.byIndex, 1);
}

TEST_F(SyncPassDriverTest, ASecondCallDuringAPassReturnsAtOnce) {
  relayAnswer("d2");
  holdIndexed_.emplace();
  auto first = ui::start(driver().syncWithDevices({"d2"}, true));
  loop_.pump();
  EXPECT_TRUE(state_.syncing);
  // Forcing lifts the gap and the back-off but does not queue a second pass behind a healthy
  // running one.
  auto second = ui::start(driver().syncWithDevices({"d2"}, true));
  loop_.pump();
  EXPECT_TRUE(second.isCompleted());
  holdIndexed_->complete();
  finish(driver().syncWithDevices({}, false));  // gap: changes nothing
  loop_.runUntil([&] { return first.isCompleted(); });
  EXPECT_EQ(indexedRuns_, 1);
}

// The stalled pass is cut off its peers; the next pass waits for it to end instead of
// working on the folder beside it.
TEST_F(SyncPassDriverTest, AStalledPassIsCancelledAndWaitedFor) {
  relayAnswer("d2");
  holdIndexed_.emplace();
  auto stalled = ui::start(driver().syncWithDevices({"d2"}, true));
  loop_.pump();
  ASSERT_EQ(indexedRuns_, 1);

  // The stall timer fires at 900 s. The outcome is published at once, though the pass cannot end
  // yet: the held indexed run does not react to cancellation.
  loop_.pump(SyncPassDriver::stallAfter);
  EXPECT_EQ(state_.syncInfo.kind, SyncInfoKind::stalled);
  EXPECT_FALSE(state_.syncing);
  EXPECT_FALSE(stalled.isCompleted());

  auto next = ui::start(driver().syncWithDevices({"d2"}, true));
  loop_.pump(10s);
  EXPECT_EQ(indexedRuns_, 1) << "the next pass must not start beside the stalled one";
  EXPECT_FALSE(next.isCompleted());

  // The stalled pass's own work ends; only then does the next pass run.
  holdIndexed_->complete();
  ASSERT_TRUE(loop_.runUntil([&] { return next.isCompleted(); }));
  EXPECT_TRUE(stalled.isCompleted());
  EXPECT_EQ(indexedRuns_, 2);
  // Two runs in total but never more than one at a time, so the second began only after the first
  // had left the folder.
  EXPECT_EQ(maxIndexedAtOnce_, 1);
  EXPECT_EQ(state_.syncInfo.kind, SyncInfoKind::done);
}

}  // namespace
}  // namespace app
