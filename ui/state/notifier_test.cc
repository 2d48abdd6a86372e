/*
 * Exercises a notifier provider against a fake store with delayed writes, which is overridden into
 * the container. A subscription logs published values into the same list as the store's and the
 * notifier's own steps, so the tests can compare the order of storing, publishing and follow-up.
 * Pumping the virtual clock lets writes and queued rebuilds finish.
 */
#include "ui/state/notifier.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/loop/time.h"
#include "ui/state/provider.h"
#include "ui/state/provider_container.h"
#include "ui/state/state_provider.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// A settings store whose writes take a second and can be made to fail.
struct FakeStore {
  std::map<std::string, bool> flags;
  bool failWrites = false;
  std::vector<std::string>* log = nullptr;

  Task<void> setFlag(std::string key, bool value) {
    co_await delay(1s);
    // Checked after the delay, so a failing write also suspends its caller before it throws.
    if (failWrites) throw std::runtime_error("disk full");
    flags[key] = value;
    log->push_back("stored");
  }
};

inline const auto storeProvider =
    Provider<std::shared_ptr<FakeStore>>([](Ref&) -> std::shared_ptr<FakeStore> {
      throw std::logic_error("the store is supplied at start-up");
    });
inline const auto activeSlotProvider = StateProvider<std::string>([](Ref&) { return "a"; });

class KillSwitchNotifier : public Notifier<bool> {
 public:
  bool build(Ref& ref) override {
    ++builds;
    // operator[] adds a missing flag as false, so an unset switch builds to false.
    return ref.watch(storeProvider)->flags["kill_switch." + ref.watch(activeSlotProvider)];
  }
  Task<void> set(bool value, std::vector<std::string>& log) {
    auto store = ref().read(storeProvider);
    // The slot is read before the write suspends, so a slot change meanwhile does not redirect it.
    // If the write fails, the exception leaves set() here and setState() is not reached.
    co_await store->setFlag("kill_switch." + ref().read(activeSlotProvider), value);
    setState(value);
    log.push_back("follow-up");
  }
  int builds = 0;
};
inline const auto killSwitchProvider = NotifierProvider<KillSwitchNotifier>();

class NotifierTest : public ::testing::Test {
 protected:
  NotifierTest() { store->log = &log; }

  void set(bool value) {
    runToEnd([this, value]() -> Task<void> {
      try {
        co_await container.read(killSwitchProvider.notifier())->set(value, log);
      } catch (const std::runtime_error& e) {
        log.push_back(e.what());
      }
    });
    loop.pump(1s);
  }

  Loop loop{LoopClock::virtualTime};
  std::vector<std::string> log;
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  ProviderContainer container{{storeProvider.overrideWithValue(store)}};
  // Declared last, as it needs the container and the log. Listening builds the state once without
  // calling the listener, so the log starts empty.
  ProviderSubscription subscription =
      container.listen(killSwitchProvider, [this](const bool*, const bool& next) {
        log.push_back(next ? "published on" : "published off");
      });
};

TEST_F(NotifierTest, MethodStoresThenPublishesThenRunsItsFollowUp) {
  set(true);
  // setState() calls the listener before it returns, which puts "published on" ahead of the
  // follow-up.
  EXPECT_EQ(log, (std::vector<std::string>{"stored", "published on", "follow-up"}));
  EXPECT_TRUE(store->flags["kill_switch.a"]);
  EXPECT_TRUE(container.read(killSwitchProvider));
}

TEST_F(NotifierTest, FailedStoreWritePublishesNothing) {
  store->failWrites = true;
  set(true);
  EXPECT_EQ(log, std::vector<std::string>{"disk full"});
  EXPECT_FALSE(container.read(killSwitchProvider));
}

TEST_F(NotifierTest, WatchedValueChangeRebuildsTheStateWithTheSameNotifier) {
  store->flags["kill_switch.b"] = true;
  auto notifier = container.read(killSwitchProvider.notifier());

  // Marks the entry that watches the slot dirty; the flush run by the pump then rebuilds it from
  // false to true.
  container.read(activeSlotProvider.notifier())->setState("b");
  loop.pump();

  EXPECT_EQ(log, std::vector<std::string>{"published on"});
  EXPECT_EQ(container.read(killSwitchProvider.notifier()), notifier);
  // One build came from the subscription, one from the flush.
  EXPECT_EQ(notifier->builds, 2);
  EXPECT_TRUE(notifier->state());
}

TEST_F(NotifierTest, InvalidatedStateControllerStartsOverFromItsInitialValue) {
  auto slot = container.read(activeSlotProvider.notifier());
  slot->setState("c");
  EXPECT_EQ(container.read(activeSlotProvider), "c");
  container.invalidate(activeSlotProvider);
  EXPECT_EQ(container.read(activeSlotProvider), "a");
  // The controller obtained before the invalidation reads the rebuilt state.
  EXPECT_EQ(slot->state(), "a");
}

}  // namespace
}  // namespace ui
