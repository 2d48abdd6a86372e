/*
 * Drives a MediaPlayer and the video and HTML widgets against a fake platform, with no native
 * media involved. Mocked method handlers answer the player's commands, the fake event channel
 * stands in for the native side's reports, and the loop carries both. The loop therefore has to be
 * pumped between an action and the checks on its outcome. The player tests share one fixture; the
 * widget tests take the platform that WidgetTester carries.
 */
#include "ui/platform_views/media_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/loop/future.h"
#include "ui/platform_views/platform_views.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyNumber;
using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::Throw;

// Ends in the id that opened() answers; the two must agree, since the player forms its channel
// name from that id.
constexpr const char* kEvents7 = "skelvan/media/events/7";

class MediaPlayerTest : public ::testing::Test {
 protected:
  // Registers the event channel and lets the four commands answer null any number of times.
  // "create" is left out, so a test that opens a player says itself how the opening ends.
  MediaPlayerTest() {
    platform.eventChannel(kEvents7);
    for (const char* m : {"play", "pause", "seek", "dispose"}) {
      EXPECT_CALL(native(m), Call).Times(AnyNumber()).WillRepeatedly(Return(Value()));
    }
  }
  ::testing::MockFunction<Value(const Value&)>& native(const char* method) {
    return platform.method(kMediaChannel, method);
  }
  // Starts the task and pumps the loop once; a task that is still waiting after that fails the
  // test instead of hanging it.
  void run(Task<void> task) {
    Future<void> done = start(std::move(task));
    loop.pump();
    ASSERT_TRUE(done.isCompleted());
    // Rethrows what the task threw, which is how EXPECT_THROW around run() sees a failed open.
    done.await_resume();
  }
  // The platform's call log in order, without "create", whose argument is checked by an
  // expectation where it matters.
  std::vector<FakePlatform::Call> callsAfterCreate() const {
    auto calls = platform.calls();
    std::erase_if(calls, [](const auto& c) { return c.method == "create"; });
    return calls;
  }
  // The answer to "create": id 7 and 90000 ms, which the state shows as 90s.
  static Value opened(bool playing = false) {
    return Map{{"id", 7}, {"durationMs", 90000}, {"positionMs", 0}, {"playing", playing}};
  }

  // Declared before the platform, which is built on it and so must be destroyed first.
  Loop loop{LoopClock::virtualTime};
  FakePlatform platform{loop};
};

TEST_F(MediaPlayerTest, OpensFollowsEventsCommandsAndReleases) {
  // The header pairs given to open() travel as a map under "headers". The expectation compares the
  // whole argument, so a missing or extra key fails too.
  Value create = Map{{"uri", "https://h/v.mkv"},
                     {"headers", Map{{"Authorization", "Basic eA=="}}},
                     {"play", true}};
  EXPECT_CALL(native("create"), Call(create)).WillOnce(Return(opened(true)));
  MediaPlayer player(platform.messenger());
  int notified = 0;
  // Added before open(), so that the opening itself counts as a notice.
  player.addListener([&notified] { ++notified; });

  run(player.open("https://h/v.mkv", {{"Authorization", "Basic eA=="}}, true));
  EXPECT_EQ(player.id(), 7);
  EXPECT_EQ(player.state(), (MediaState{.open = true, .duration = 90s, .playing = true}));
  EXPECT_TRUE(platform.eventChannel(kEvents7).listening());

  platform.eventChannel(kEvents7).send(Map{{"positionMs", 1500}});
  platform.eventChannel(kEvents7).send(Map{{"positionMs", 1500}});  // no change, no notice
  platform.eventChannel(kEvents7).send(Map{{"playing", false}});
  loop.pump();
  EXPECT_EQ(player.state().position, 1500ms);
  EXPECT_FALSE(player.state().playing);
  // One notice each for the opening, the position 1500 and the stop; the repeated position adds
  // none.
  EXPECT_EQ(notified, 3);

  run(player.pause());
  run(player.seekTo(42s));
  run(player.play());
  player.release();
  // release() returns no task to wait for, so the loop is pumped to let its calls go out before
  // they are checked.
  loop.pump();
  EXPECT_FALSE(platform.eventChannel(kEvents7).listening());
  EXPECT_EQ(player.id(), 0);
  // The order matters: the player listens before any command, and cancels its events before it
  // disposes of the native player. The seek to 42s goes out as 42000 ms.
  EXPECT_THAT(
      callsAfterCreate(),
      ElementsAre(FakePlatform::Call{kEvents7, "listen", Value()},
                  FakePlatform::Call{kMediaChannel, "pause", Map{{"id", 7}}},
                  FakePlatform::Call{kMediaChannel, "seek", Map{{"id", 7}, {"positionMs", 42000}}},
                  FakePlatform::Call{kMediaChannel, "play", Map{{"id", 7}}},
                  FakePlatform::Call{kEvents7, "cancel", Value()},
                  FakePlatform::Call{kMediaChannel, "dispose", Map{{"id", 7}}}));
}

TEST_F(MediaPlayerTest, TheEndOfTheMediaIsCompletedUntilItPlaysAgain) {
  EXPECT_CALL(native("create"), Call).WillOnce(Return(opened(true)));
  MediaPlayer player(platform.messenger());
  run(player.open("file:///a.ogg", {}, true));
  auto& events = platform.eventChannel(kEvents7);
  events.send(Map{{"positionMs", 90000}, {"playing", false}, {"completed", true}});
  loop.pump();
  // Comparing the whole state also shows that reaching the end sets no error.
  EXPECT_EQ(player.state(), (MediaState{.open = true,
                                        .duration = 90s,
                                        .position = 90s,
                                        .playing = false,
                                        .completed = true}));
  // The two maps are partial: a key that is not named keeps its value, so "completed" stays false
  // through the second one.
  events.send(Map{{"positionMs", 0}, {"completed", false}});
  events.send(Map{{"playing", true}});
  loop.pump();
  EXPECT_FALSE(player.state().completed);
  EXPECT_TRUE(player.state().playing);
}

TEST_F(MediaPlayerTest, CommandsBeforeOpenDoNothing) {
  MediaPlayer player(platform.messenger());
  run(player.play());
  run(player.seekTo(1s));
  // The commands are dropped, not kept for a later open; run() has also shown that their tasks
  // complete.
  EXPECT_TRUE(platform.calls().empty());
  EXPECT_FALSE(player.state().open);
}

TEST_F(MediaPlayerTest, ReleasedWhileOpeningLeavesNoNativePlayer) {
  EXPECT_CALL(native("create"), Call).WillOnce(Return(opened()));
  auto player = std::make_unique<MediaPlayer>(platform.messenger());
  // The player is destroyed before the loop is pumped, so the opening has to finish without it.
  // The id from "create" must still reach "dispose", and the expected calls hold no "listen".
  Future<void> opening = start(player->open("file:///tmp/a.mp3"));
  player.reset();  // the sheet closed before the media was open
  loop.pump();
  EXPECT_TRUE(opening.isCompleted());
  EXPECT_THAT(callsAfterCreate(),
              ElementsAre(FakePlatform::Call{kMediaChannel, "dispose", Map{{"id", 7}}}));
}

TEST_F(MediaPlayerTest, FailuresToOpenAndToPlayReachTheOwner) {
  // Answers are used in order: the first open() fails, the second succeeds, so `broken` has to
  // open before `player`.
  EXPECT_CALL(native("create"), Call)
      .WillOnce(Throw(PlatformException("media", "no decoder")))
      .WillOnce(Return(opened(true)));
  MediaPlayer broken(platform.messenger());
  EXPECT_THROW(run(broken.open("file:///x.avi")), PlatformException);
  EXPECT_FALSE(broken.state().open);

  MediaPlayer player(platform.messenger());
  run(player.open("file:///y.mp4", {}, true));
  // The error's message lands in state().error, and the player that opened as playing counts as
  // stopped.
  platform.eventChannel(kEvents7).sendError(PlatformException("media", "stream lost"));
  loop.pump();
  EXPECT_EQ(player.state().error, "stream lost");
  EXPECT_FALSE(player.state().playing);
}

TEST(VideoSurfaceTest, ShowsThePlayerOnceOpen) {
  WidgetTester tester;
  EXPECT_CALL(tester.platform().method(kMediaChannel, "create"), Call)
      .WillOnce(Return(Map{{"id", 3}, {"durationMs", 0}, {"positionMs", 0}, {"playing", true}}));
  // Declared after the tester, whose messenger it uses, so that it is destroyed first.
  MediaPlayer player(tester.platform().messenger());
  tester.pumpWidget(VideoSurface(player));
  // Looks the node up at each call, because the rebuild on opening changes its params.
  auto params = [&] { return *tester.node(tester.kind("platformView")).props.find("params"); };
  EXPECT_EQ(params(), Value(Map{{"player", 0}}));

  // Nothing waits for this task; the tester's pump both finishes the opening and rebuilds the
  // surface with id 3.
  spawn(player.open("file:///v.webm", {}, true));
  tester.pump();
  EXPECT_EQ(params(), Value(Map{{"player", 3}}));
  EXPECT_EQ(tester.node(tester.kind("platformView")).props.getString("viewType"), "video");
  tester.pumpWidget(Column(Widgets{}));  // the surface goes before its player
}

TEST(HtmlViewTest, CarriesTheDocument) {
  WidgetTester tester;
  tester.pumpWidget(HtmlView("<p>hi</p>"));
  const render::Node& node = tester.node(tester.kind("platformView"));
  EXPECT_EQ(node.props.getString("viewType"), "html");
  EXPECT_EQ(*node.props.find("params"), Value(Map{{"html", "<p>hi</p>"}}));
}

}  // namespace
}  // namespace ui
