/*
 * Runs EventChannel against a fake native side on a virtual-time loop. Messages wait until
 * loop.pump(), so a test can queue several steps, pump once and then check what the fixture
 * recorded and which calls the platform saw.
 */
#include "ui/channels/event_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/testing/fake_platform.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using ::testing::Throw;

constexpr const char* kStatus = "skelvan/vpn_status";

class EventChannelTest : public ::testing::Test {
 protected:
  // Every subscription of a test writes to the same records, so their order also shows which
  // channel failed first.
  Subscription listen(const EventChannel& channel, Value arguments = {}) {
    return channel.listen([this](const Value& event) { events.push_back(event); },
                          [this](std::exception_ptr error) { errors.push_back(error); },
                          [this] { ++done; }, std::move(arguments));
  }

  // Declared in order of need: the platform uses the loop, and the channel uses the platform's
  // messenger.
  Loop loop{LoopClock::virtualTime};
  FakePlatform platform{loop};
  EventChannel status{kStatus, platform.messenger()};
  std::vector<Value> events;
  std::vector<std::exception_ptr> errors;
  int done = 0;
};

TEST_F(EventChannelTest, DeliversEventsAndErrorsUntilCancelReachesNative) {
  FakeEventChannel& native = platform.eventChannel(kStatus);
  Subscription subscription = listen(status, Map{{"slot", 1}});
  loop.pump();
  EXPECT_TRUE(native.listening());

  native.send("connecting");
  // Sits between two events to show that an error does not end the stream.
  native.sendError(PlatformException("engine", "exited", 1));
  native.send("connected");
  loop.pump();
  EXPECT_THAT(events, ElementsAre(Value("connecting"), Value("connected")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THROW(std::rethrow_exception(errors[0]), PlatformException);

  // Cancelling stops delivery in the core at once, but native learns of it only during the next
  // pump. The event sent in between must be dropped, and done stays 0 because a cancel is not an
  // end of stream.
  subscription.cancel();
  native.send("disconnected");  // already on its way when the cancel arrives
  loop.pump();
  EXPECT_FALSE(native.listening());
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(done, 0);
  EXPECT_THAT(platform.calls(),
              ElementsAre(FakePlatform::Call{kStatus, "listen", Map{{"slot", 1}}},
                          FakePlatform::Call{kStatus, "cancel", Map{{"slot", 1}}}));
}

TEST_F(EventChannelTest, EndOfStreamStopsDeliveryWithoutACancel) {
  FakeEventChannel& native = platform.eventChannel(kStatus);
  Subscription subscription = listen(status);
  loop.pump();
  native.send("connected");
  native.end();
  native.send("late");
  loop.pump();
  EXPECT_THAT(events, ElementsAre(Value("connected")));
  EXPECT_EQ(done, 1);

  // The end of the stream has already made the listener inactive, so this cancel sends nothing and
  // "listen" remains the only call.
  subscription.cancel();
  loop.pump();
  EXPECT_THAT(platform.calls(), ElementsAre(FakePlatform::Call{kStatus, "listen", {}}));
}

TEST_F(EventChannelTest, FailedListenReachesOnError) {
  // The platform is given no event channel of this name, so "listen" gets the empty reply.
  EventChannel unserved("skelvan/unserved", platform.messenger());
  Subscription quiet = listen(unserved);
  EXPECT_CALL(platform.method(kStatus, "listen"), Call)
      .WillOnce(Throw(PlatformException("no_helper", "VPN helper unavailable")));
  platform.eventChannel(kStatus);
  Subscription refused = listen(status);
  loop.pump();

  // Both failures come through the same callback, in the order of the two listens: first the
  // missing handler, then the refusal.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THROW(std::rethrow_exception(errors[0]), MissingPluginException);
  try {
    std::rethrow_exception(errors[1]);
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "no_helper");
  }
  EXPECT_FALSE(platform.eventChannel(kStatus).listening());
}

}  // namespace
}  // namespace ui
