/*
 * Runs the slot autostart service against real file server controllers on the loopback address,
 * with the loop's clock moved by hand. The fixture keeps one controller per slot and hands the
 * same objects to the service and to the tests, so a test reads the effect of a kick from the
 * controller's state. Fake dependencies record what the service asks for: kicks_ holds the loop
 * time of each overlay refresh, and fetched_ the slots whose account was wanted. A test sets up
 * its slots first, then starts the service and steps the clock.
 */
#include "app/features/fileserver/slot_autostart_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/repository_fixture.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"

namespace app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SlotAutostartTest : public testing::RepositoryFixture {
 protected:
  SlotAutostartTest() {
    fs::create_directories(dir() / "support");
    hashes_ = std::make_unique<FileHashCache>(dir() / "support", WorkerPool::shared().offLoop());
    active_ = repo().getOrCreateClientId();
  }
  ~SlotAutostartTest() override {
    // The service goes first, since its callback could otherwise hand out controllers while they
    // are being stopped.
    service_.reset();
    for (auto& [id, controller] : controllers_) finish(controller->stop());
    controllers_.clear();
    // Writes land in order: once this one has, so have those nobody waited for.
    finish(store().setBool("test_drain", true));
  }

  std::shared_ptr<FileServerController> controllerFor(const std::string& slotId) {
    // A new slot gets a null entry here, which is filled below; later calls return the same
    // object.
    auto& controller = controllers_[slotId];
    if (!controller) {
      FileServerController::Services services{store(), repo(), slotId};
      services.bindAddress = "127.0.0.1";
      // A bare pointer: hashes_ is declared before controllers_, so it is destroyed after that
      // map.
      services.hashes = hashes_.get();
      services.supportDir = dir() / "support";
      controller = std::make_shared<FileServerController>(std::move(services));
    }
    return controller;
  }
  void configure(const std::string& slotId) {
    auto root = dir() / ("served-" + slotId);
    fs::create_directories(root);
    // Port 0 lets the system pick a free port, so two slots can run side by side.
    finish(controllerFor(slotId)->setPort(0));
    finish(controllerFor(slotId)->setRoot(root.string()));
  }

  SlotAutostartService& service() {
    // Built on first use, so that a test can store settings and add slots beforehand.
    if (!service_) {
      service_ = std::make_unique<SlotAutostartService>(SlotAutostartService::Deps{
          .repo = repo(),
          .prefs = store(),
          .controllerFor = [this](const std::string& id) { return controllerFor(id); },
          .fetchAccount = [this](std::string id) -> ui::Task<BillingAccount> {
            fetched_.push_back(id);
            co_return BillingAccount{};
          },
          .headlessEngineAlive = []() -> ui::Task<bool> { co_return false; },
          .refreshRemoteOverlay = [this]() -> ui::Task<void> {
            // The tests take one overlay refresh for one kick.
            kicks_.push_back(loop_.now());
            co_return;
          }});
    }
    return *service_;
  }
  // The kicks' starts run real sockets: each step lets them land.
  void advance(ui::Duration d) {
    loop_.pump(d);
    // The condition is never true, so the loop runs for the full 30 ms.
    loop_.runUntil([] { return false; }, 30ms);
  }

  std::string active_;
  std::unique_ptr<FileHashCache> hashes_;
  std::map<std::string, std::shared_ptr<FileServerController>> controllers_;
  std::unique_ptr<SlotAutostartService> service_;
  std::vector<std::string> fetched_;
  std::vector<ui::TimePoint> kicks_;
};

TEST_F(SlotAutostartTest, AnUnconfiguredSlotIsRetriedOnTheTableThenEvery30Seconds) {
  finish(store().setBool("fs_running", true));
  auto start = loop_.now();
  finish(service().ensureStarted());
  EXPECT_EQ(store().getBool("fs_running"), false) << "stale running flags are cleared";
  EXPECT_EQ(controllerFor(active_)->state().error, "Выберите папку и задайте пароль");
  // Nine steps of 30 s reach 270 s, well past the last expected kick at 141 s.
  for (int i = 0; i < 9; ++i) advance(30s);
  std::vector<ui::Duration> at;
  for (auto kick : kicks_) at.push_back(kick - start);
  // The gaps are 2, 3, 5, 8, 13 and 20 s, then 30 s each time.
  const std::vector<ui::Duration> expected{0s, 2s, 5s, 10s, 18s, 31s, 51s, 81s, 111s, 141s};
  ASSERT_GE(at.size(), expected.size());
  // Kicks after 141 s are cut off, as only the listed ones are compared.
  at.resize(expected.size());
  EXPECT_EQ(at, expected);
}

TEST_F(SlotAutostartTest, ARunningPlanSettlesToAKickAMinute) {
  configure(active_);
  auto other = addInactiveSlot();
  configure(other);
  finish(controllerFor(other)->setRemoteEnabled(true));
  auto plan = service().plan();
  EXPECT_EQ(plan.toStart, (std::vector<std::string>{other, active_}));

  auto start = loop_.now();
  finish(service().ensureStarted());
  EXPECT_TRUE(controllerFor(active_)->state().running);
  EXPECT_TRUE(controllerFor(other)->state().running);
  // Still one kick after 59 s: with both slots running, the 2 s retry of the table is not used.
  advance(59s);
  EXPECT_EQ(kicks_.size(), 1u);
  advance(1s);
  ASSERT_EQ(kicks_.size(), 2u);
  EXPECT_EQ(kicks_[1] - start, 60s);
}

// As at a launch: the slots' settings are stored from an earlier run, their controllers new,
// and a controller's password comes from the secret store only when asked for.
TEST_F(SlotAutostartTest, ASyncedSlotStartsFromItsStoredSettings) {
  configure(active_);
  auto other = addInactiveSlot();
  configure(other);
  finish(controllerFor(other)->setRemoteEnabled(true));
  for (auto& [id, controller] : controllers_) finish(controller->stop());
  // With the map empty, controllerFor builds new controllers, which have only the stored settings
  // to go by.
  controllers_.clear();

  finish(service().ensureStarted());
  EXPECT_TRUE(controllerFor(active_)->state().running);
  EXPECT_TRUE(controllerFor(other)->state().running);
}

TEST_F(SlotAutostartTest, RemoteAccessIsRaisedOncePerRun) {
  configure(active_);
  finish(repo().setRemoteAccessAutoStart(true));
  finish(service().ensureStarted());
  EXPECT_TRUE(controllerFor(active_)->state().config.remoteEnabled);

  finish(controllerFor(active_)->setRemoteEnabled(false));
  advance(60s);
  finish(service().kickNow());
  EXPECT_FALSE(controllerFor(active_)->state().config.remoteEnabled)
      << "the user's switch-off holds";
  // kickNow added a kick of its own, so the count is taken again before the last minute.
  auto before = kicks_.size();
  advance(60s);
  EXPECT_EQ(kicks_.size(), before + 1) << "and the service stays settled";
}

TEST_F(SlotAutostartTest, AccountsAreFetchedAtMostEveryTwoMinutes) {
  configure(active_);
  finish(service().kickNow());
  finish(service().kickNow());
  EXPECT_EQ(fetched_.size(), 1u);
  // 119 s after the first fetch is still inside the two minutes; the one second added below makes
  // it 120 s, and the next kick fetches again.
  loop_.pump(119s);
  finish(service().kickNow());
  EXPECT_EQ(fetched_.size(), 1u);
  loop_.pump(1s);
  finish(service().kickNow());
  EXPECT_EQ(fetched_.size(), 2u);
}

}  // namespace
}  // namespace app
