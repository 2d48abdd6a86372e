/*
 * Runs coroutine tasks, futures, the serial queue and streams on a loop with a virtual clock, so
 * waits of several seconds finish as soon as a test pumps the loop that far. Each test starts work
 * or listens to a stream, pumps, and compares what was recorded with the expected values and
 * order. Tasks run synchronously up to their first wait, which is why some checks come before any
 * pump.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/loop/future.h"
#include "ui/loop/serial_queue.h"
#include "ui/loop/stream.h"
#include "ui/loop/time.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

class TaskTest : public ::testing::Test {
 protected:
  // delay() takes its timer from Loop::current(), so this loop has to exist before a test body
  // starts a task.
  Loop loop{LoopClock::virtualTime};
};

Task<int> add(int a, int b) {
  co_await delay(1s);
  co_return a + b;
}

TEST_F(TaskTest, ValuesAndExceptionsPropagateThroughAwaits) {
  int sum = 0;
  std::string error;
  runToEnd([&]() -> Task<void> {
    // The inner add gives 3 after 1s and the outer one 6 after 2s; the throwing task below ends at
    // 3s, well within the 10s pumped.
    sum = co_await add(co_await add(1, 2), 3);
    try {
      co_await []() -> Task<void> {
        co_await delay(1s);
        throw std::invalid_argument("bad");
      }();
    } catch (const std::invalid_argument& e) {
      error = e.what();
    }
  });
  loop.pump(10s);
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(error, "bad");
}

TEST_F(TaskTest, SpawnRunsSynchronouslyUpToTheFirstWait) {
  std::vector<int> steps;
  runToEnd([&]() -> Task<void> {
    steps.push_back(1);
    co_await delay(1s);
    steps.push_back(2);
  });
  // Nothing has been pumped yet, so only the part before the delay can have run.
  EXPECT_EQ(steps, std::vector<int>{1});
  loop.pump(1s);
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

TEST_F(TaskTest, SharedFutureRunsTheWorkOnceForAllAwaiters) {
  int runs = 0;
  auto fetch = [&]() -> Task<std::string> {
    ++runs;
    co_await delay(2s);
    co_return "servers";
  };
  Future<std::string> inFlight = start(fetch());
  std::vector<std::string> results;
  for (int i = 0; i < 3; ++i) {
    // Every awaiter holds its own copy of the future, but all copies stand for the one run that
    // start() began, so `runs` stays at 1.
    runToEnd([&results, inFlight]() -> Task<void> { results.push_back(co_await inFlight); });
  }
  loop.pump(2s);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(results, (std::vector<std::string>(3, "servers")));
}

TEST_F(TaskTest, CompleterResumesAwaitersAsMicrotasksNotInsideComplete) {
  Completer<int> completer;
  std::vector<std::string> order;
  runToEnd([&]() -> Task<void> {
    int v = co_await completer.future();
    order.push_back("awaiter " + std::to_string(v));
  });
  loop.post([&] {
    // Completing only schedules the awaiter. The rest of this callback runs first, so "after
    // complete" is logged before "awaiter 5".
    completer.complete(5);
    order.push_back("after complete");
  });
  loop.pump();
  EXPECT_EQ(order, (std::vector<std::string>{"after complete", "awaiter 5"}));
  EXPECT_THROW(completer.complete(6), std::logic_error);
}

TEST_F(TaskTest, SerialQueueRunsOperationsOneAtATimeInOrder) {
  SerialQueue queue;
  std::vector<std::string> log;
  auto op = [&](std::string name, int seconds, bool fail) {
    // The arguments are captured by value because the queue may call this long after op() has
    // returned; `log` outlives the queue's work and can be a reference.
    return [&log, name, seconds, fail]() -> Task<int> {
      log.push_back(name + " start");
      co_await delay(std::chrono::seconds(seconds));
      log.push_back(name + " end");
      // The exception reaches only the caller of this operation: "b" fails, yet "c" still gets its
      // turn.
      if (fail) throw std::runtime_error(name);
      co_return seconds;
    };
  };
  std::vector<std::string> outcomes;
  auto caller = [&](std::string name, int seconds, bool fail) -> Task<void> {
    try {
      co_await queue.run<int>(op(name, seconds, fail));
      outcomes.push_back(name + " ok");
    } catch (const std::runtime_error& e) {
      outcomes.push_back(std::string(e.what()) + " failed");
    }
  };
  spawn(caller("a", 3, false));
  spawn(caller("b", 1, true));
  spawn(caller("c", 1, false));
  EXPECT_FALSE(queue.idle());
  // One after another the operations need 3 + 1 + 1 = 5 seconds, so 10 are enough to empty the
  // queue.
  loop.pump(10s);
  EXPECT_EQ(log,
            (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"a ok", "b failed", "c ok"}));
  EXPECT_TRUE(queue.idle());
}

TEST_F(TaskTest, StreamDeliversInOrderAndNothingAfterCancel) {
  int listens = 0, cancels = 0;
  StreamController<int> controller([&] { ++listens; }, [&] { ++cancels; });
  std::vector<int> seen;
  Subscription sub = controller.stream().listen([&](const int& v) { seen.push_back(v); });
  EXPECT_EQ(listens, 1);
  controller.add(1);
  controller.add(2);
  loop.pump();
  controller.add(3);
  // The 3 has been added but not yet delivered, so cancelling before the next pump must drop it.
  sub.cancel();
  loop.pump();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(controller.hasListener());
}

}  // namespace
}  // namespace ui
