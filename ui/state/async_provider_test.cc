/*
 * Drives asynchronous providers on a loop with a virtual clock and checks what their listeners
 * hear and what awaiting their future yields. A test starts its provider with a read or a
 * listener, then moves time with pump(); the states heard pile up in `seen` as short strings and
 * the awaited outcome lands in `awaited`. The order of pumps, invalidations and method calls
 * decides which computation's result counts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/loop/stream.h"
#include "ui/loop/time.h"
#include "ui/state/async_notifier.h"
#include "ui/state/future_provider.h"
#include "ui/state/provider_container.h"
#include "ui/state/state_provider.h"
#include "ui/state/stream_provider.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Loading is tested before error and error before data, and a kept value is appended to whichever
// applies: a first load gives "loading", a reload after 1 gives "loading 1", a failure after 1
// gives "error 1".
std::string describe(const AsyncValue<int>& v) {
  std::string text = v.isLoading() ? "loading" : v.hasError() ? "error" : "data";
  if (v.hasValue()) text += " " + std::to_string(v.value());
  return text;
}

// The container is declared last and so destroyed first: an element that goes with its future
// pending completes it with an error, while the loop and `awaited` still exist.
class AsyncProviderTest : public ::testing::Test {
 protected:
  template <class P>
  ProviderSubscription record(const P& provider) {
    // Only changes are heard. The loading state that listening itself starts is not recorded, so
    // the expected lists begin with the first result.
    return container.listen(provider, [this](const AsyncValue<int>*, const AsyncValue<int>& next) {
      seen.push_back(describe(next));
    });
  }
  // Awaits the provider's future in the background; the outcome lands in `awaited`.
  template <class P>
  void await(const P& provider) {
    // The capture reads the future at the moment of the call, so it matters where a test calls
    // await(). `awaited` stays empty for as long as that future is pending.
    runToEnd([this, future = container.read(provider.future())]() -> Task<void> {
      try {
        awaited = std::to_string(co_await future);
      } catch (const std::exception& e) {
        awaited = e.what();
      }
    });
  }

  Loop loop{LoopClock::virtualTime};
  std::vector<std::string> seen;
  std::optional<std::string> awaited;
  int computations = 0;
  ProviderContainer container;
};

TEST_F(AsyncProviderTest, FutureLoadsThenHoldsTheValueAndIsAwaitable) {
  const auto answer = FutureProvider<int>([this](Ref&) -> Task<int> {
    ++computations;
    co_await delay(2s);
    co_return 42;
  });
  EXPECT_EQ(describe(container.read(answer)), "loading");
  await(answer);
  loop.pump(2s);
  EXPECT_EQ(describe(container.read(answer)), "data 42");
  EXPECT_EQ(awaited, "42");
  EXPECT_EQ(computations, 1);
}

// The second computation starts at 1s and ends at 3s. The first ends at 2s, but its Ref is no
// longer mounted, so its 1 is dropped. The future was still pending at the invalidation and
// carries on, so the early awaiter gets 2. No "loading" is heard, as the state was loading without
// a value both before and after.
TEST_F(AsyncProviderTest, InvalidationDuringComputationYieldsOnlyTheNewerValue) {
  const auto counter = FutureProvider<int>([this](Ref&) -> Task<int> {
    int run = ++computations;
    co_await delay(2s);
    co_return run;
  });
  auto subscription = record(counter);
  await(counter);

  loop.pump(1s);
  container.invalidate(counter);
  loop.pump(1s);  // the first computation ends here, unheard
  EXPECT_FALSE(awaited);
  loop.pump(1s);

  EXPECT_EQ(seen, std::vector<std::string>{"data 2"});
  EXPECT_EQ(awaited, "2");
}

TEST_F(AsyncProviderTest, ResultArrivingInTheTurnOfItsInvalidationIsDropped) {
  Completer<int> response;
  const auto answer = FutureProvider<int>([&](Ref&) -> Task<int> {
    int run = ++computations;
    // The second run returns without suspending, so its result arrives while the entry still
    // builds and is published from a microtask.
    co_return run == 1 ? co_await response.future() : 2;
  });
  auto subscription = record(answer);
  loop.post([&] {
    // Both happen in one turn: the 1 is already on its way when the entry is invalidated, and must
    // still not be published.
    response.complete(1);
    container.invalidate(answer);
  });
  loop.pump();

  EXPECT_EQ(seen, std::vector<std::string>{"data 2"});
}

TEST_F(AsyncProviderTest, ReloadKeepsTheValueBeforeAndSoDoesAFailure) {
  const auto counter = FutureProvider<int>([this](Ref&) -> Task<int> {
    int run = ++computations;
    co_await delay(1s);
    if (run == 2) throw std::runtime_error("offline");
    co_return run;
  });
  auto subscription = record(counter);
  loop.pump(1s);
  container.invalidate(counter);
  loop.pump(1s);

  EXPECT_EQ(seen, (std::vector<std::string>{"data 1", "loading 1", "error 1"}));
  // Reads error() because value() would not throw here: the kept 1 takes precedence over the
  // error.
  EXPECT_THROW(std::rethrow_exception(container.read(counter).error()), std::runtime_error);
}

TEST_F(AsyncProviderTest, FailureWithoutValueRethrowsToReadersAndAwaiters) {
  const auto broken = FutureProvider<int>([](Ref&) -> Task<int> {
    co_await delay(1s);
    throw std::runtime_error("offline");
  });
  await(broken);
  loop.pump(1s);
  AsyncValue<int> state = container.read(broken);
  EXPECT_TRUE(state.hasError());
  EXPECT_FALSE(state.hasValue());
  // With no earlier value to fall back on, value() rethrows the computation's own exception.
  EXPECT_THROW(state.value(), std::runtime_error);
  EXPECT_EQ(awaited, "offline");
}

TEST_F(AsyncProviderTest, ComputationAwaitingAnotherFollowsWhatItWatches) {
  const auto activeSlot = StateProvider<std::string>([](Ref&) { return "a"; });
  const auto accountOf =
      FutureProvider<int>::family<std::string>([](Ref&, const std::string& slot) -> Task<int> {
        co_await delay(1s);
        co_return slot == "a" ? 1 : 2;
      });
  const auto activeAccount = FutureProvider<int>([&](Ref& ref) -> Task<int> {
    // Watching the future, not the state, rebuilds this provider when the account starts a new
    // computation, not when it ends; the end is awaited below.
    Future<int> account = ref.watch(accountOf(ref.watch(activeSlot)).future());
    co_return 10 * co_await account;
  });
  auto subscription = record(activeAccount);
  loop.pump(1s);
  container.read(activeSlot.notifier())->setState("b");
  loop.pump(1s);
  // The future of "b" has completed, so the new computation gets a new future id. That rebuilds
  // the watcher, which reports "loading 20" and then 20 again.
  container.invalidate(accountOf("b"));  // a new computation of the watched entry
  loop.pump(1s);

  EXPECT_EQ(seen, (std::vector<std::string>{"data 10", "loading 10", "data 20", "loading 20",
                                            "data 20"}));
}

TEST_F(AsyncProviderTest, StreamHasNoValueBeforeItsFirstEventThenFollowsIt) {
  StreamController<int> status;
  const auto statusProvider = StreamProvider<int>([&](Ref&) { return status.stream(); });
  auto subscription = record(statusProvider);
  loop.pump(5s);
  EXPECT_FALSE(container.read(statusProvider).hasValue());

  status.add(1);
  status.add(2);
  status.addError(std::make_exception_ptr(std::runtime_error("lost")));
  loop.pump();

  EXPECT_EQ(seen, (std::vector<std::string>{"data 1", "data 2", "error 2"}));
}

TEST_F(AsyncProviderTest, InvalidatedStreamListensAfreshAndItsFutureTakesTheNextEvent) {
  int listens = 0, cancels = 0;
  StreamController<int> status([&] { ++listens; }, [&] { ++cancels; });
  const auto statusProvider = StreamProvider<int>([&](Ref&) { return status.stream(); });
  auto subscription = record(statusProvider);
  status.add(1);
  loop.pump();

  container.invalidate(statusProvider);
  loop.pump();
  await(statusProvider);
  // The kept value 1 does not complete the new future, however long the wait; only the next event
  // does.
  loop.pump(5s);
  EXPECT_FALSE(awaited);
  status.add(3);
  loop.pump();

  EXPECT_EQ(listens, 2);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(awaited, "3");
  EXPECT_EQ(seen, (std::vector<std::string>{"data 1", "loading 1", "data 3"}));
}

class CounterNotifier : public AsyncNotifier<int> {
 public:
  Task<int> build(Ref&) override {
    co_await delay(1s);
    co_return 1;
  }
  Task<void> increment() {
    // Throws while the first build is still loading, so the test lets build() finish before it
    // calls this.
    int next = state().value() + 1;
    setState(AsyncValue<int>::loading());
    co_await delay(1s);
    setState(AsyncValue<int>::data(next));
  }
};

TEST_F(AsyncProviderTest, AsyncNotifierMethodsPublishLoadingThenTheNewValue) {
  const auto counter = AsyncNotifierProvider<CounterNotifier>();
  auto subscription = record(counter);
  loop.pump(1s);
  runToEnd([&]() -> Task<void> { co_await container.read(counter.notifier())->increment(); });
  // The future of build() had completed, so publishing loading opened a new one. Seeing it pending
  // without a pump shows that increment() has already run up to its delay.
  EXPECT_FALSE(container.read(counter.future()).isCompleted());
  loop.pump(1s);

  await(counter);
  loop.pump();

  EXPECT_EQ(seen, (std::vector<std::string>{"data 1", "loading 1", "data 2"}));
  EXPECT_EQ(awaited, "2");
}

}  // namespace
}  // namespace ui
