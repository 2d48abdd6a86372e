/*
 * Checks the loop through what its callbacks record: the order they ran in and the clock reading
 * when they did. With virtual time the clock stands still until pump moves it, so those tests
 * first queue timers, tasks or posted work and then advance by exact amounts. Tests that need the
 * real clock or another thread wait through runUntil instead.
 */
#include "ui/loop/loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/loop/future.h"
#include "ui/loop/time.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

class VirtualLoopTest : public ::testing::Test {
 protected:
  // The count is in microseconds, so a pump of 1500ms from the start reads as 1.5.
  double seconds() const { return (loop.now() - start).count() / 1e6; }
  Loop loop{LoopClock::virtualTime};
  // Must stay declared after loop: members are built in declaration order, and this one reads the
  // loop's clock.
  TimePoint start = loop.now();
};

TEST_F(VirtualLoopTest, RetriesFireAtTheSumOfTheirWaits) {
  std::vector<double> attempts;
  // The coroutine reaches its captures through the lambda object, so the lambda needs a name that
  // outlives the pump; a temporary would leave them dangling.
  auto retries = [&]() -> Task<void> {
    const int waits[] = {3, 5, 8, 13, 20, 30, 60};
    attempts.push_back(seconds());
    for (int wait : waits) {
      co_await delay(std::chrono::seconds(wait));
      attempts.push_back(seconds());
    }
  };
  spawn(retries());
  loop.pump(1000s);
  // Running sums of the waits: 3, 3+5=8, 8+8=16, and so on up to 79+60=139.
  EXPECT_EQ(attempts, (std::vector<double>{0, 3, 8, 16, 29, 49, 79, 139}));
}

TEST_F(VirtualLoopTest, PeriodicTickFiresOnScheduleAndNeverAfterCancel) {
  std::vector<double> ticks;
  Timer timer = Timer::periodic(120s, [&] { ticks.push_back(seconds()); });
  loop.pump(600s);
  // The tick at 600 counts: a timer due exactly where the pump ends still fires.
  EXPECT_EQ(ticks, (std::vector<double>{120, 240, 360, 480, 600}));
  timer.cancel();
  EXPECT_FALSE(timer.isActive());
  loop.pump(600s);
  EXPECT_EQ(ticks.size(), 5u);
}

TEST_F(VirtualLoopTest, PeriodicTimerCanCancelItselfFromItsCallback) {
  int ticks = 0;
  // Declared before it is assigned so that the callback can capture it by reference and cancel it
  // while that same callback is running.
  Timer timer;
  timer = Timer::periodic(1s, [&] {
    if (++ticks == 3) timer.cancel();
  });
  loop.pump(10s);
  EXPECT_EQ(ticks, 3);
}

TEST_F(VirtualLoopTest, TimeLimitReturnsWhileAbandonedWorkLandsLater) {
  bool sideEffect = false;
  std::string outcome;
  auto slowWork = [&]() -> Task<int> {
    co_await delay(10s);
    sideEffect = true;
    co_return 7;
  };
  auto caller = [&]() -> Task<void> {
    try {
      // The limit ends only the waiting. slowWork keeps running after the exception and sets its
      // flag at 10 s.
      co_await timeout(slowWork(), 6s);
      outcome = "value";
    } catch (const TimeoutException&) {
      outcome = "timeout at " + std::to_string(int(seconds()));
    }
  };
  spawn(caller());
  loop.pump(6s);
  EXPECT_EQ(outcome, "timeout at 6");
  EXPECT_FALSE(sideEffect);
  // 6 s + 4 s reaches 10 s, exactly when the abandoned delay ends.
  loop.pump(4s);
  EXPECT_TRUE(sideEffect);
}

TEST_F(VirtualLoopTest, TimeLimitPassesValuesAndErrorsThatComeInTime) {
  auto quick = []() -> Task<int> {
    co_await delay(1s);
    co_return 42;
  };
  auto failing = []() -> Task<int> {
    co_await delay(1s);
    throw std::runtime_error("refused");
  };
  int value = 0;
  std::string error;
  runToEnd([&]() -> Task<void> {
    value = co_await timeout(quick(), 6s);
    try {
      // Starts only after quick has finished at 1 s, so it fails at 2 s, well inside its own
      // limit.
      co_await timeout(failing(), 6s);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  loop.pump(10s);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "refused");
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(VirtualLoopTest, MicrotasksQueuedByAHandlerRunBeforeADueTimer) {
  std::vector<std::string> order;
  // Added before the post and already due, yet it comes last: posted work goes first, and its
  // microtasks, nested ones included, are drained before a timer gets its turn.
  loop.addTimer(Duration::zero(), [&] { order.push_back("timer"); });
  loop.post([&] {
    order.push_back("handler");
    loop.scheduleMicrotask([&] {
      order.push_back("microtask");
      loop.scheduleMicrotask([&] { order.push_back("nested microtask"); });
    });
  });
  loop.pump();
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "microtask", "nested microtask", "timer"}));
}

TEST_F(VirtualLoopTest, TimersDueTogetherFireInCreationOrder) {
  std::string order;
  loop.addTimer(2s, [&] { order += "a"; });
  loop.addTimer(1s, [&] { order += "b"; });
  loop.addTimer(2s, [&] { order += "c"; });
  // Stops one millisecond short of the two timers due at 2 s, so only the one due at 1 s has
  // fired.
  loop.pump(1999ms);
  EXPECT_EQ(order, "b");
  loop.pump(1ms);
  EXPECT_EQ(order, "bac");
}

// Enough cancellations to make the loop drop its stale bookkeeping more than once.
TEST_F(VirtualLoopTest, CancelledTimersNeverFireAndTheRestKeepTheirTimes) {
  std::vector<std::pair<int, double>> fired;
  std::vector<Loop::TimerId> ids;
  for (int i = 0; i < 1000; ++i) {
    // Due times repeat every 100 timers: i = 3, 103 and 203 are all due at 40 ms, which puts
    // creation order to the test among equals.
    ids.push_back(loop.addTimer(std::chrono::milliseconds(10 * (i % 100) + 10),
                                [&, i] { fired.emplace_back(i, seconds()); }));
  }
  for (int i = 0; i < 1000; ++i) {
    // Keeps the timers whose index ends in 3: 100 of them, ten at each of ten due times.
    if (i % 10 != 3) loop.cancelTimer(ids[i]);
  }
  EXPECT_EQ(loop.pendingTimers(), 100u);
  EXPECT_FALSE(loop.timerActive(ids[0]));
  EXPECT_TRUE(loop.timerActive(ids[3]));

  // The last survivors are due at 940 ms, so 2 s covers them all.
  loop.pump(2s);
  ASSERT_EQ(fired.size(), 100u);
  // Starts at 1 because each entry is compared with the one before it.
  for (std::size_t k = 1; k < fired.size(); ++k) {
    const auto [i, at] = fired[k];
    EXPECT_EQ(i % 10, 3);
    EXPECT_DOUBLE_EQ(at, (10 * (i % 100) + 10) / 1000.0);
    // Same due time: the one added first fires first.
    EXPECT_TRUE(fired[k - 1].second < at || fired[k - 1].first < i);
  }
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(VirtualLoopTest, AnEarlierTimerCancelledDoesNotHoldBackTheClock) {
  double firedAt = -1;
  auto early = loop.addTimer(1s, [] { FAIL() << "cancelled timer fired"; });
  loop.addTimer(3s, [&] { firedAt = seconds(); });
  // The cancelled timer was the next one due, so the loop has to pass over it and still stop at 3
  // s for the other.
  loop.cancelTimer(early);
  loop.pump(5s);
  EXPECT_DOUBLE_EQ(firedAt, 3.0);
  EXPECT_DOUBLE_EQ(seconds(), 5.0);
}

TEST_F(VirtualLoopTest, PostFrameCallbacksRunAfterTheFrameOnce) {
  std::vector<std::string> order;
  int frames = 0;
  loop.setFrameFunction([&] {
    ++frames;
    order.push_back("frame");
  });
  // Registered before a frame is requested, it waits for the frame; the two requests below merge
  // into one.
  loop.addPostFrameCallback([&] { order.push_back("after"); });
  loop.requestFrame();
  loop.requestFrame();
  loop.pump();
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "after"}));
}

TEST_F(VirtualLoopTest, ErrorsOfDetachedTasksReachTheErrorHandler) {
  std::string reported;
  loop.setErrorHandler([&](std::exception_ptr e) {
    try {
      // An exception_ptr cannot be read directly; rethrowing it is the way to its message.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reported = ex.what();
    }
  });
  runToEnd([]() -> Task<void> {
    co_await delay(1s);
    throw std::runtime_error("boom");
  });
  loop.pump(1s);
  EXPECT_EQ(reported, "boom");
}

TEST(RealLoopTest, WorkPostedFromAnotherThreadRunsOnTheLoopThread) {
  Loop loop;
  std::thread::id ranOn;
  std::thread worker([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
  // A default-constructed id matches no running thread, so it marks "not run yet". The handler
  // runs inside runUntil on this thread, so ranOn needs no lock.
  EXPECT_TRUE(loop.runUntil([&] { return ranOn != std::thread::id(); }));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RealLoopTest, RealTimersFire) {
  Loop loop;
  bool fired = false;
  loop.addTimer(std::chrono::milliseconds(5), [&] { fired = true; });
  EXPECT_TRUE(loop.runUntil([&] { return fired; }));
}

// Work on another thread that ends back on the loop: waited for while the loop lives, dropped
// once it has gone.
TEST(LoopWorkTest, TheLoopWaitsForWorkInFlightAndAResultAfterItsEndIsDropped) {
  // Declared outside the block, like late, because both are used after the loop is destroyed.
  std::vector<std::string> results;
  std::shared_ptr<LoopWork> late;
  {
    Loop loop{LoopClock::virtualTime};
    auto work = std::make_shared<LoopWork>(loop);
    late = std::make_shared<LoopWork>(loop);
    EXPECT_TRUE(loop.hasWorkInFlight());
    std::thread worker(
        [work, &results] { work->finish([&results] { results.push_back("done"); }); });
    // After the join finish has been called, but its function is still waiting for the loop to run
    // it, so the work counts as in flight.
    worker.join();
    EXPECT_TRUE(loop.hasWorkInFlight()) << "until its result has run";
    late.reset();  // ended with nothing to say
    EXPECT_TRUE(loop.runUntil([&] { return !loop.hasWorkInFlight(); }));
    EXPECT_EQ(results, std::vector<std::string>{"done"});
    late = std::make_shared<LoopWork>(loop);
  }
  // The loop is gone by now, so finish has nowhere to run its function. Joining first makes the
  // check below conclusive.
  std::thread([late, &results] { late->finish([&results] { results.push_back("late"); }); }).join();
  EXPECT_EQ(results, std::vector<std::string>{"done"});
}

}  // namespace
}  // namespace ui
