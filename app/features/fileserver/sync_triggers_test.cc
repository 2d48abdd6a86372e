#include "app/features/fileserver/sync_triggers.h"

#include <gtest/gtest.h>

#include "app/core/storage/storage_test_support.h"
#include "app/features/fileserver/sync_test_support.h"

namespace app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SyncTriggersTest : public testing::StoreFixture {
 protected:
  SyncTriggersTest() : device_(dir(), "d1") {}
  // A poll's scan or a save of the index still under way would be cut off with the loop: a
  // scan of our own waits for the poll's, then the save.
  ~SyncTriggersTest() override {
    triggers_.reset();
    finish(device_.index.scan());
    finish(device_.index.flush());
    // As the controller tests do: what the worker threads still post back lands too.
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  SyncTriggers& triggers() {
    if (!triggers_) {
      SyncTriggerHost host;
      host.root = [this] { return device_.root.string(); };
      host.index = [this] {
        return withIndex_ ? (index_ ? index_ : device_.sharedIndex) : nullptr;
      };
      host.passRunning = [this] { return passRunning_; };
      host.startForcedPass = [this] { forced_.push_back(loop_.now()); };
      host.startPeriodicPass = [this] { ++periodic_; };
      host.notifyIndexChanged = [this] { ++wakes_; };
      host.watch = [this](const std::string&, SyncTriggerHost::Listener listener) {
        if (!watchWorks_) throw std::runtime_error("no inotify");
        listener_ = std::move(listener);
        return std::make_shared<int>(0);
      };
      triggers_ = std::make_unique<SyncTriggers>(std::move(host));
    }
    return *triggers_;
  }
  void change(const std::string& rel) { listener_({(device_.root / rel).string()}, false); }

  sync_testing::Device device_;
  std::shared_ptr<FolderIndex> index_;  // the slot's index when it is not the device's
  std::unique_ptr<SyncTriggers> triggers_;
  SyncTriggerHost::Listener listener_;
  bool withIndex_ = true;
  bool passRunning_ = false;
  bool watchWorks_ = true;
  std::vector<ui::TimePoint> forced_;
  int periodic_ = 0;
  int wakes_ = 0;
};

TEST_F(SyncTriggersTest, ABurstOfChangesGivesOneForcedPassAfterTheLastOne) {
  sync_testing::put(device_ / "other.txt", "o");
  ASSERT_TRUE(finish(device_.index.scan()));
  triggers().startFolderWatch();
  ASSERT_TRUE(triggers().watching());
  // The first poll looks at everything; from then on the reports cover the folder.
  loop_.pump(SyncTriggers::firstPoll);
  ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); }));
  sync_testing::put(device_ / "other.txt", "changed, not reported");

  ui::TimePoint last;
  for (int i = 0; i < 10; ++i) {
    sync_testing::put(device_ / ("f" + std::to_string(i) + ".txt"), "x");
    change("f" + std::to_string(i) + ".txt");
    last = loop_.now();
    loop_.pump(100ms);
  }
  loop_.pump(SyncTriggers::debounce - 100ms - 1ms);
  EXPECT_TRUE(forced_.empty());
  loop_.pump(1ms);
  // The scan of the reported paths runs on real time; the clock stands still meanwhile.
  loop_.runUntil([&] { return !forced_.empty(); });
  ASSERT_EQ(forced_.size(), 1u);
  EXPECT_EQ(forced_[0] - last, SyncTriggers::debounce);
  EXPECT_EQ(wakes_, 1);
  // The scan looked at the reported files only.
  EXPECT_NE(device_.index["f9.txt"], nullptr);
  EXPECT_EQ(device_.index["other.txt"]->size, 1);
}

// The passes' scans look at the reported paths too; what the watch missed waits for the poll,
// and a new index of the slot starts with a whole scan.
TEST_F(SyncTriggersTest, TheIndexHearsTheReportsAndThePollFindsWhatTheyMissed) {
  triggers().startFolderWatch();
  loop_.pump(SyncTriggers::firstPoll);
  ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); }));
  EXPECT_TRUE(device_.index.changesCovered());

  sync_testing::put(device_ / "missed.txt", "m");
  sync_testing::put(device_ / "reported.txt", "r");
  change("reported.txt");
  loop_.pump(SyncTriggers::debounce);
  ASSERT_TRUE(loop_.runUntil([&] { return forced_.size() == 1; }));
  EXPECT_NE(device_.index["reported.txt"], nullptr);
  EXPECT_FALSE(finish(device_.index.scanChanges())) << "a pass's scan: nothing more reported";
  EXPECT_EQ(device_.index["missed.txt"], nullptr);

  loop_.pump(SyncTriggers::slowestPoll);
  ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); }));
  EXPECT_NE(device_.index["missed.txt"], nullptr);
  loop_.pump(SyncTriggers::debounce);
  EXPECT_EQ(forced_.size(), 2u);

  sync_testing::Device other(dir(), "d2", device_.root);
  index_ = other.sharedIndex;
  change("reported.txt");
  EXPECT_FALSE(other.index.changesCovered()) << "the new index follows from a whole scan";
  triggers().stopFolderWatch();
  finish(other.index.scan());
  EXPECT_FALSE(other.index.changesCovered()) << "a stopped watch covers nothing";
  EXPECT_FALSE(device_.index.changesCovered());
  finish(other.index.flush());
  index_.reset();
}

TEST_F(SyncTriggersTest, ChangesInTheTrashOrDuringAPassStartNoTimer) {
  triggers().startFolderWatch();
  listener_({(device_.root / "Корзина").string(), (device_.root / "Корзина" / "x.txt").string()},
            false);
  passRunning_ = true;
  change("during.txt");
  loop_.pump(10s);
  EXPECT_TRUE(forced_.empty());

  passRunning_ = false;
  change("after.txt");
  loop_.pump(SyncTriggers::debounce);
  EXPECT_EQ(forced_.size(), 1u);
}

TEST_F(SyncTriggersTest, PollSpacingFollowsThePollsCost) {
  struct Case {
    ui::Duration took;
    ui::Duration spacing;
  };
  const Case cases[] = {{30ms, 4s}, {500ms, 4s}, {1s, 8s}, {10s, 80s}, {25s, 180s}};
  for (const auto& c : cases) {
    EXPECT_EQ(SyncTriggers::pollSpacing(c.took), c.spacing);
    EXPECT_EQ(SyncTriggers::pollSpacing(c.took, true), 180s) << "with a watch";
  }
}

// With a watch, the poll after the first comes 180 s later and still finds what the watch did
// not report.
TEST_F(SyncTriggersTest, WithAWatchThePollIsASafetyNetEvery180Seconds) {
  triggers().startFolderWatch();
  ASSERT_TRUE(triggers().watching());
  loop_.pump(SyncTriggers::firstPoll);
  ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); }));
  sync_testing::put(device_ / "unreported.txt", "u");
  loop_.pump(179s);
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  loop_.pump(SyncTriggers::debounce);
  EXPECT_TRUE(forced_.empty()) << "no poll before 180 s";
  loop_.pump(1s);
  ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); }));
  loop_.pump(SyncTriggers::debounce);
  EXPECT_EQ(forced_.size(), 1u);
}

// Without a watch, the poll finds changes; without an index, by the folder's signature.
TEST_F(SyncTriggersTest, ThePollFindsWhatTheWatchMisses) {
  for (bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex);
    withIndex_ = withIndex;
    watchWorks_ = false;
    forced_.clear();
    triggers_.reset();
    triggers().startFolderWatch();
    EXPECT_FALSE(triggers().watching());
    EXPECT_TRUE(triggers().polling());
    loop_.pump(SyncTriggers::firstPoll);
    ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); })) << "the next poll is due";
    sync_testing::put(device_ / ("polled-" + std::to_string(withIndex) + ".txt"), "p");
    loop_.pump(SyncTriggers::firstPoll);  // a quick poll comes again after 4 s
    ASSERT_TRUE(loop_.runUntil([&] { return triggers().polling(); }));
    loop_.pump(SyncTriggers::debounce);
    EXPECT_EQ(forced_.size(), 1u);

    triggers().stopFolderWatch();
    EXPECT_FALSE(triggers().polling());
  }
}

TEST_F(SyncTriggersTest, AStoppedWatchFiresNothingPending) {
  triggers().startFolderWatch();
  change("a.txt");
  triggers().stopFolderWatch();
  loop_.pump(1h);
  EXPECT_TRUE(forced_.empty());

  fs::remove_all(device_.root);
  triggers().startFolderWatch();
  EXPECT_FALSE(triggers().watching());
  EXPECT_FALSE(triggers().polling()) << "a missing root is neither watched nor polled";
}

TEST_F(SyncTriggersTest, ThePeriodicPassComesEvery120Seconds) {
  triggers().startPeriodicSync();
  loop_.pump(SyncTriggers::periodicEvery * 3);
  EXPECT_EQ(periodic_, 3);
  triggers().stopPeriodicSync();
  loop_.pump(SyncTriggers::periodicEvery * 3);
  EXPECT_EQ(periodic_, 3);
}

TEST_F(SyncTriggersTest, TheSignatureSeesSizeTimeAndNames) {
  sync_testing::put(device_ / "a.txt", "a");
  auto first = SyncTriggers::folderSignature(device_.root.string());
  EXPECT_EQ(SyncTriggers::folderSignature(device_.root.string()), first);
  sync_testing::put(device_ / "a.txt", "ab");
  auto second = SyncTriggers::folderSignature(device_.root.string());
  EXPECT_NE(second, first);
  fs::create_directories(device_.root / "empty");
  EXPECT_NE(SyncTriggers::folderSignature(device_.root.string()), second);
}

}  // namespace
}  // namespace app
