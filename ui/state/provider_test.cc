/*
 * Exercises kept values through a real container on a virtual-time loop, from lazy building and
 * change propagation to errors, disposal and cycles. A test typically reads or listens to build an
 * entry, changes it through setState() or invalidate(), and pumps the loop so that the queued
 * flush and due timers run. Build counts and logs are compared exactly, so a surplus rebuild or
 * notification fails as surely as a lost one.
 */
#include "ui/state/provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/loop/time.h"
#include "ui/state/provider_container.h"
#include "ui/state/state_provider.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

class ProviderTest : public ::testing::Test {
 protected:
  Loop loop{LoopClock::virtualTime};
  std::vector<std::string> log;
  int builds = 0;
  // Declared last on purpose: the container takes the current loop when constructed, and it is
  // destroyed first, while the log and counter that dispose callbacks write to still exist.
  ProviderContainer container;
};

TEST_F(ProviderTest, KeptValueIsComputedOnFirstReadOnly) {
  const auto servers = Provider<std::vector<std::string>>([this](Ref&) {
    ++builds;
    return std::vector<std::string>{"a", "b"};
  });
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(container.read(servers).size(), 2u);
  const auto copy = servers;  // copies name the same entry
  container.read(copy);
  loop.pump();
  EXPECT_EQ(builds, 1);
}

TEST_F(ProviderTest, ChangeRebuildsTheChainOnlyWhereAValueChanged) {
  const auto count = StateProvider<int>([](Ref&) { return 0; });
  const auto parity = Provider<std::string>(
      [&](Ref& ref) { return ref.watch(count) % 2 == 0 ? std::string("even") : "odd"; });
  int labelBuilds = 0;
  const auto label = Provider<std::string>([&](Ref& ref) {
    ++labelBuilds;
    return "count is " + ref.watch(parity);
  });
  std::vector<std::string> heard;
  // Listening builds label once, as "count is even", but that first value is not reported: only
  // later changes reach the listener.
  auto subscription = container.listen(
      label, [&](const std::string*, const std::string& next) { heard.push_back(next); });

  container.read(count.notifier())->setState(1);
  // Read straight away, before the flush: brought up to date on the way.
  EXPECT_EQ(container.read(label), "count is odd");
  loop.pump();
  // Parity is computed again for 3 and gives "odd" as it did for 1, so label is not rebuilt and
  // labelBuilds stays at 2.
  container.read(count.notifier())->setState(3);  // parity stays odd
  loop.pump();

  EXPECT_EQ(heard, std::vector<std::string>{"count is odd"});
  EXPECT_EQ(labelBuilds, 2);
}

TEST_F(ProviderTest, PublishingAnEqualValueNotifiesNobody) {
  const auto ids =
      StateProvider<std::vector<std::string>>([](Ref&) { return std::vector<std::string>{"x"}; });
  const auto size = Provider<std::size_t>([&](Ref& ref) {
    ++builds;
    return ref.watch(ids).size();
  });
  int calls = 0;
  auto onIds = container.listen(ids, [&](auto*, auto&) { ++calls; });
  auto onSize = container.listen(size, [&](auto*, auto&) { ++calls; });

  // A separate vector with equal contents compares equal by operator==, so neither the listener on
  // ids nor the entry watching it is disturbed. The single build comes from listening to size.
  container.read(ids.notifier())->setState({"x"});
  loop.pump();

  EXPECT_EQ(calls, 0);
  EXPECT_EQ(builds, 1);
}

TEST_F(ProviderTest, ListenersRunInThePassAndWorkTheyQueueRunsAfterIt) {
  const auto count = StateProvider<int>([](Ref&) { return 1; });
  const auto doubled = Provider<int>([&](Ref& ref) { return ref.watch(count) * 2; });
  auto onCount = container.listen(count, [&](const int* previous, const int& next) {
    log.push_back("count " + std::to_string(*previous) + "->" + std::to_string(next));
    // The flush was queued before this listener ran, so this microtask is behind it and doubled is
    // rebuilt and reported first.
    loop.scheduleMicrotask([&] { log.push_back("work started by the count listener"); });
  });
  auto onDoubled = container.listen(doubled, [&](const int* previous, const int& next) {
    log.push_back("doubled " + std::to_string(*previous) + "->" + std::to_string(next));
  });

  container.read(count.notifier())->setState(5);
  log.push_back("set returned");
  loop.pump();

  EXPECT_EQ(log, (std::vector<std::string>{"count 1->5", "set returned", "doubled 2->10",
                                           "work started by the count listener"}));
}

TEST_F(ProviderTest, ErrorReachesReadersAndWatchersUntilARebuildSucceeds) {
  bool failing = true;
  const auto port = Provider<int>([&](Ref&) {
    if (failing) throw std::runtime_error("no port");
    return 8080;
  });
  const auto url =
      Provider<std::string>([&](Ref& ref) { return ":" + std::to_string(ref.watch(port)); });
  std::vector<std::string> heard;
  auto subscription =
      container.listen(url, [&](const std::string* previous, const std::string& next) {
        // The url entry has held only an error so far, so its first successful value arrives with
        // a null previous.
        heard.push_back((previous ? *previous : "none") + " -> " + next);
      });

  EXPECT_THROW(container.read(port), std::runtime_error);
  EXPECT_THROW(container.read(url), std::runtime_error);
  failing = false;
  // Only port is invalidated; url recovers because it watches port, even though that watch ended
  // in an exception.
  container.invalidate(port);
  loop.pump();

  EXPECT_EQ(container.read(url), ":8080");
  EXPECT_EQ(heard, std::vector<std::string>{"none -> :8080"});
}

TEST_F(ProviderTest, OnDisposeRunsBeforeEachRebuildAndWhenTheContainerGoes) {
  const auto ticker = Provider<int>([this](Ref& ref) {
    int build = ++builds;
    log.push_back("build " + std::to_string(build));
    ref.onDispose([this, build] { log.push_back("dispose " + std::to_string(build)); });
    return build;
  });
  {
    ProviderContainer local;
    local.read(ticker);
    local.invalidate(ticker);
    // This read rebuilds the invalidated entry without pumping the loop, running the first build's
    // callback before the second build. The second callback runs when local leaves scope.
    local.read(ticker);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"build 1", "dispose 1", "build 2", "dispose 2"}));
}

TEST_F(ProviderTest, InvalidateSelfFromATimerRefreshesTheValue) {
  const auto clock = Provider<int>([this](Ref& ref) {
    // The timer keeps a plain reference to this build's Ref, so it has to be cancelled when the
    // build ends.
    Timer refresh = Timer::oneShot(10s, [&ref] { ref.invalidateSelf(); });
    ref.onDispose([refresh]() mutable { refresh.cancel(); });
    return ++builds;
  });
  std::vector<int> heard;
  auto subscription =
      container.listen(clock, [&](const int*, const int& next) { heard.push_back(next); });
  // Build 1 comes from listening at 0s, and the timers at 10s and 20s give 2 and 3. The
  // invalidation at 25s gives 4 and moves the next refresh from 30s to 35s, so nothing more is
  // heard until the last pump.
  loop.pump(25s);
  container.invalidate(clock);  // the pending refresh goes with its build
  loop.pump(5s);
  EXPECT_EQ(heard, (std::vector<int>{2, 3, 4}));
  loop.pump(5s);
  EXPECT_EQ(heard, (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(ProviderTest, ListenInABuildEndsWithThatBuild) {
  const auto source = StateProvider<int>([](Ref&) { return 0; });
  const auto mirror = Provider<int>([&](Ref& ref) {
    ref.listen(source, [&](const int*, const int& next) { log.push_back(std::to_string(next)); });
    return ++builds;
  });
  // The flush rebuilds only observed entries, so without this subscription the pump would leave
  // mirror at its first build.
  auto keep = container.listen(mirror, [](auto*, auto&) {});
  container.invalidate(mirror);
  loop.pump();
  // Had the first build's listener survived, "7" would be logged twice. ref.listen() adds no
  // dependency, so mirror is not rebuilt and builds stays at 2.
  container.read(source.notifier())->setState(7);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(log, std::vector<std::string>{"7"});
}

TEST_F(ProviderTest, ProviderThatDependsOnItselfFails) {
  // Assigned after other exists, which closes the loop: first calls second, which watches other,
  // which watches first while it is still building.
  std::function<int(Ref&)> second;
  const auto first = Provider<int>([&](Ref& ref) { return second(ref) + 1; });
  const auto other = Provider<int>([&](Ref& ref) { return ref.watch(first) + 1; });
  second = [&](Ref& ref) { return ref.watch(other); };
  EXPECT_THROW(container.read(first), std::logic_error);
}

}  // namespace
}  // namespace ui
