/*
 * Checks when an auto-dispose entry is dropped and what keeps it alive: a listener, a watcher or a
 * future still pending. Disposal is not immediate but happens while the loop is pumped, so the
 * tests let go of the entry, pump, and then look at the recorded disposals. A read after that
 * builds afresh.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/loop/time.h"
#include "ui/state/future_provider.h"
#include "ui/state/notifier.h"
#include "ui/state/provider.h"
#include "ui/state/provider_container.h"
#include "ui/state/state_provider.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

class AutoDisposeTest : public ::testing::Test {
 protected:
  Loop loop{LoopClock::virtualTime};
  int builds = 0;
  std::vector<int> disposed;
  const Provider<int> apps = Provider<int>::autoDispose([this](Ref& ref) {
    // The number is both the provider's value and, copied into the callback, the mark of its
    // disposal. So a read of 2 proves a second build, and {1} in `disposed` means that the first
    // one was dropped.
    int build = ++builds;
    ref.onDispose([this, build] { disposed.push_back(build); });
    return build;
  });
  ProviderContainer container;
};

TEST_F(AutoDisposeTest, DisposedWhenItsLastListenerGoesAndBuiltAfreshOnTheNextRead) {
  auto first = container.listen(apps, [](auto*, auto&) {});
  auto second = container.listen(apps, [](auto*, auto&) {});
  first.cancel();
  loop.pump();
  EXPECT_TRUE(disposed.empty());

  second.cancel();
  loop.pump();
  EXPECT_EQ(disposed, std::vector<int>{1});
  EXPECT_EQ(container.read(apps), 2);
}

TEST_F(AutoDisposeTest, ReadAloneKeepsNothingAlive) {
  EXPECT_EQ(container.read(apps), 1);
  // The same build answers, since nothing has been pumped since the first read.
  EXPECT_EQ(container.read(apps), 1);  // until the flush
  loop.pump();
  EXPECT_EQ(disposed, std::vector<int>{1});
  EXPECT_EQ(container.read(apps), 2);
}

TEST_F(AutoDisposeTest, WatcherKeepsItAliveUntilItStopsWatching) {
  const auto pickerOpen = StateProvider<bool>([](Ref&) { return true; });
  const auto screen =
      Provider<int>([&](Ref& ref) { return ref.watch(pickerOpen) ? ref.watch(apps) : 0; });
  auto subscription = container.listen(screen, [](auto*, auto&) {});
  loop.pump();
  EXPECT_TRUE(disposed.empty());

  // The rebuilt screen returns 0 without reaching its watch of `apps`, which was all that held
  // that entry.
  container.read(pickerOpen.notifier())->setState(false);
  loop.pump();
  EXPECT_EQ(disposed, std::vector<int>{1});
}

TEST_F(AutoDisposeTest, AwaitedFutureKeepsItAliveUntilItCompletes) {
  const auto installed = FutureProvider<int>::autoDispose([this](Ref& ref) -> Task<int> {
    ref.onDispose([this] { disposed.push_back(0); });
    co_await delay(2s);
    co_return 7;
  });
  std::optional<int> result;
  // Nothing listens here. Reading a pending future takes out a subscription of its own, which is
  // cancelled when the future completes at 2s; the same pump then disposes the entry.
  runToEnd([&]() -> Task<void> { result = co_await container.read(installed.future()); });
  loop.pump(1s);
  EXPECT_TRUE(disposed.empty());
  loop.pump(1s);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(disposed, std::vector<int>{0});
}

class DraftNotifier : public Notifier<std::string> {
 public:
  std::string build(Ref&) override { return "empty"; }
  Task<void> save(std::string text) {
    co_await delay(1s);
    setState(std::move(text));
  }
};

TEST_F(AutoDisposeTest, NotifierStateSetAfterDisposalGoesNowhere) {
  const auto draft = NotifierProvider<DraftNotifier>::autoDispose(
      [] { return std::make_shared<DraftNotifier>(); });
  auto subscription = container.listen(draft, [](auto*, auto&) {});
  bool saved = false;
  runToEnd([&]() -> Task<void> {
    co_await container.read(draft.notifier())->save("text");
    saved = true;
  });
  // The save is suspended in its delay and does not count as a listener, so the entry goes.
  // `saved` shows that the late setState() did not throw, and the last read that "text" did not
  // reach the new entry.
  subscription.cancel();
  loop.pump(1s);
  EXPECT_TRUE(saved);
  EXPECT_EQ(container.read(draft), "empty");
}

}  // namespace
}  // namespace ui
