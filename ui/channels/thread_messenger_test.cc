/*
 * Runs the messenger between the test's own thread, which drives the core's loop, and a real
 * second thread. The tests send calls and events both ways through method and event channels and
 * record the thread on which each handler and reply runs. The core side moves only while finish()
 * or runUntil() is running the loop, so each test registers its handlers, starts the traffic and
 * then runs the loop until the awaited result is there.
 */
#include "ui/channels/thread_messenger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/channels/standard_codec.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace ui {
namespace {

// Stands in for the GTK main thread: runs what is posted to it, in order.
class NativeThread {
 public:
  NativeThread() : thread_([this] { run(); }) {}
  // Work already queued still runs before the join returns, since run() leaves only once the queue
  // is empty.
  ~NativeThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
  }

  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Awake with an empty queue means stopping_ is set. Testing the queue and not the flag
        // lets earlier posts finish first.
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Called with the mutex released, because the function may post again and would otherwise
      // deadlock.
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  // Declared last, so that the mutex, the queue and the flag exist before run() starts to use
  // them.
  std::thread thread_;
};

class ThreadMessengerTest : public ::testing::Test {
 protected:
  // Runs the core's loop until the task ends, and hands back its end.
  Value finish(Task<Value> task) {
    Future<Value> result = start(std::move(task));
    if (!loop.runUntil([&] { return result.isCompleted(); })) {
      throw std::logic_error("the call did not end");
    }
    // Gives the task's value or throws the error it ended with, which the dropped-reply test
    // relies on.
    return result.await_resume();
  }

  // Declared before native and so destroyed after it: while native drains its queue, replies may
  // still be posted to this loop.
  Loop loop;
  const std::thread::id coreThread = std::this_thread::get_id();
  NativeThread native;
  ThreadMessenger messenger{loop, [this](std::function<void()> fn) { native.post(std::move(fn)); }};
};

TEST_F(ThreadMessengerTest, CallRunsOnNativeThreadAndItsReplyOnTheCoreLoop) {
  // Written on the native thread before it replies and read here only after that reply has
  // arrived, so it needs no lock.
  std::thread::id handledOn;
  messenger.native().setMessageHandler("skelvan/vpn",
                                       [&](Bytes message, BinaryMessenger::Reply reply) {
                                         handledOn = std::this_thread::get_id();
                                         MethodCall call = decodeMethodCall(message);
                                         reply(encodeSuccessEnvelope(List{call.method, call.args}));
                                       });
  MethodChannel vpn("skelvan/vpn", messenger.core());

  std::thread::id resumedOn;
  const Value args = Map{{"attach", true}};
  // Kept in a named variable because the coroutine reaches its captures through the lambda object,
  // which must live until the task ends.
  auto call = [&]() -> Task<Value> {
    Value result = co_await vpn.invoke("getStatus", args);
    resumedOn = std::this_thread::get_id();
    co_return result;
  };
  EXPECT_EQ(finish(call()), Value(List{"getStatus", args}));
  EXPECT_EQ(handledOn, native.id());
  EXPECT_EQ(resumedOn, coreThread);
}

TEST_F(ThreadMessengerTest, CallFromNativeRunsOnTheCoreLoop) {
  MethodChannel tray("skelvan/tray", messenger.core());
  std::thread::id handledOn;
  tray.setMethodCallHandler([&](MethodCall call) -> Task<Value> {
    handledOn = std::this_thread::get_id();
    co_return call.args;
  });

  // Guards the three variables below, which the reply callback writes on the native thread while
  // this thread polls them.
  std::mutex mutex;
  std::thread::id repliedOn;
  Bytes reply;
  bool replied = false;
  // Sends from the native thread itself. The tray handler cannot run before the loop does, further
  // down.
  native.post([&] {
    messenger.native().send("skelvan/tray", encodeMethodCall({"trayAction", "connect"}),
                            [&](Bytes bytes) {
                              std::lock_guard lock(mutex);
                              repliedOn = std::this_thread::get_id();
                              reply = std::move(bytes);
                              replied = true;
                            });
  });
  ASSERT_TRUE(loop.runUntil([&] {
    std::lock_guard lock(mutex);
    return replied;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(handledOn, coreThread);
  EXPECT_EQ(repliedOn, native.id());
  EXPECT_EQ(decodeEnvelope(reply), Value("connect"));
}

TEST_F(ThreadMessengerTest, EventsFromNativeArriveInOrderOnTheCoreLoop) {
  messenger.native().setMessageHandler(
      "skelvan/vpn_status", [&](Bytes message, BinaryMessenger::Reply reply) {
        // Every call is answered, also one that is not "listen", so the channel is not left
        // waiting; only "listen" starts the events.
        reply(encodeSuccessEnvelope({}));
        if (decodeMethodCall(message).method != "listen") return;
        for (int i = 0; i < 100; ++i) {
          messenger.native().send("skelvan/vpn_status", encodeSuccessEnvelope(i), {});
        }
        // An empty message ends the stream and leads to the done callback.
        messenger.native().send("skelvan/vpn_status", {}, {});
      });
  EventChannel status("skelvan/vpn_status", messenger.core());
  // Touched only by callbacks on the loop, which this thread runs, so no lock is needed;
  // wrongThread would show if that stopped being true.
  std::vector<Value> events;
  bool wrongThread = false;
  bool done = false;
  Subscription subscription = status.listen(
      [&](const Value& event) {
        wrongThread |= std::this_thread::get_id() != coreThread;
        events.push_back(event);
      },
      {}, [&] { done = true; });

  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  EXPECT_FALSE(wrongThread);
  // An ASSERT, because the loop below indexes 100 elements.
  ASSERT_EQ(events.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(events[i], Value(i));
}

TEST_F(ThreadMessengerTest, DroppedReplyAnswersNotImplemented) {
  // The reply is destroyed unused when the handler returns. That sends the empty answer, which the
  // method channel reports as MissingPluginException.
  messenger.native().setMessageHandler("skelvan/vpn", [](Bytes, BinaryMessenger::Reply) {});
  MethodChannel vpn("skelvan/vpn", messenger.core());
  EXPECT_THROW(finish(vpn.invoke("getStatus")), MissingPluginException);
}

TEST_F(ThreadMessengerTest, SecondAnswerIsRefused) {
  std::mutex mutex;
  bool refused = false;
  messenger.native().setMessageHandler("skelvan/vpn", [&](Bytes, BinaryMessenger::Reply reply) {
    reply(encodeSuccessEnvelope(1));
    try {
      // The exception is thrown on the native thread and has to be caught there; leaving run() it
      // would end the process.
      reply(encodeSuccessEnvelope(2));
    } catch (const std::logic_error&) {
      std::lock_guard lock(mutex);
      refused = true;
    }
  });
  MethodChannel vpn("skelvan/vpn", messenger.core());
  EXPECT_EQ(finish(vpn.invoke("getStatus")), Value(1));
  // The first answer can reach the core before the second is even tried, so the test waits for the
  // flag separately.
  EXPECT_TRUE(loop.runUntil([&] {
    std::lock_guard lock(mutex);
    return refused;
  }));
}

}  // namespace
}  // namespace ui
