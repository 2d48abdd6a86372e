// The core's media player against the program's GStreamer players, with small files that
// ffmpeg makes in the test's folder: every container plays to its end, plays again after it,
// and a missing file fails to open.

#include "runner/plugins/media/media_plugin.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "app/test_support/run_program.h"
#include "runner/plugins/plugin_test_bridge.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/platform_views/media_player.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Joins a MediaPlugin on the bridge's native side to a ui::MediaPlayer on its core side, so calls
// and events pass through the real channel encoding.
class MediaPluginTest : public ::testing::Test {
 protected:
  // The files are made once for all tests, since encoding takes time; the process id in the
  // folder's name keeps parallel runs apart.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("media-plugin-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const std::vector<std::string> video = {"-f", "lavfi", "-i",
                                            "testsrc=duration=1:size=64x48:rate=10"};
    auto make = [](std::vector<std::string> args, const std::string& name) {
      std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
      all.insert(all.end(), args.begin(), args.end());
      all.push_back((dir_ / name).string());
      ASSERT_EQ(app::testing::runProgram(all), 0) << name;
    };
    // Appends to a copy of the one-second picture source. Only v.mp4 gets a second input with
    // sound; the other two are silent.
    auto with = [&video](std::vector<std::string> more) {
      std::vector<std::string> args = video;
      args.insert(args.end(), more.begin(), more.end());
      return args;
    };
    make(with({"-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
               "-c:a", "aac"}),
         "v.mp4");
    make(with({"-c:v", "libx264", "-pix_fmt", "yuv420p"}), "v.mkv");
    make(with({"-c:v", "libvpx"}), "v.webm");
    // One second either side of the step to a full hour. At 8000 one-byte samples a second, 3600 s
    // make about 28.8 MB of sound.
    for (const char* seconds : {"3599", "3600"}) {
      make({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", seconds, "-c:a", "pcm_u8"},
           std::string("a") + seconds + ".wav");
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  MediaPluginTest() {
    plugin_ = std::make_unique<MediaPlugin>(bridge_.native());
    bridge_.native().setMessageHandler(
        ui::kMediaChannel, [this](ui::Bytes message, ui::BinaryMessenger::Reply reply) {
          plugin_->handle(ui::decodeMethodCall(message), std::move(reply));
        });
  }
  // The condition is never met, so the loop turns for the full 200 ms: what closing the player
  // sets off can run while the plug-in and the bridge still exist.
  ~MediaPluginTest() override {
    player_.reset();
    turn([] { return false; }, 200);
  }

  bool turn(const std::function<bool()>& done, int ms = 15000) { return bridge_.turn(done, ms); }
  void finish(ui::Task<void> task) { bridge_.finish(std::move(task)); }

  static fs::path dir_;
  // Declared before the plug-in, which keeps a reference to its native side, and so destroyed
  // after it.
  PluginTestBridge bridge_;
  std::unique_ptr<MediaPlugin> plugin_;
  std::unique_ptr<ui::MediaPlayer> player_;
};

fs::path MediaPluginTest::dir_;

TEST_F(MediaPluginTest, EveryContainerPlaysToItsEndAndAgainAfterIt) {
  for (std::string name : {"v.mp4", "v.mkv", "v.webm"}) {
    SCOPED_TRACE(name);
    player_ = std::make_unique<ui::MediaPlayer>(bridge_.core());
    finish(player_->open("file://" + (dir_ / name).string(), {}, true));
    const ui::MediaState& s = player_->state();
    EXPECT_TRUE(s.open);
    // The containers round the length differently, so 850 to 1150 ms will do.
    EXPECT_NEAR(double(s.duration.count()), 1000, 150);
    ASSERT_TRUE(turn([&] { return s.completed; }));
    EXPECT_FALSE(s.playing);
    // Exact, because the plug-in reports the duration as the position at the end.
    EXPECT_EQ(s.position, s.duration);
    // Play after the end: back to the start first, as the audio sheet does.
    finish(player_->seekTo(0ms));
    finish(player_->play());
    // The state is updated by events, so it is awaited rather than read at once; completed was
    // cleared by the seek.
    ASSERT_TRUE(turn([&] { return s.playing && !s.completed; }));
    player_.reset();
  }
}

TEST_F(MediaPluginTest, AudioOfAnHourAndJustUnderKnowsItsLength) {
  for (int seconds : {3599, 3600}) {
    SCOPED_TRACE(seconds);
    player_ = std::make_unique<ui::MediaPlayer>(bridge_.core());
    finish(player_->open("file://" + (dir_ / ("a" + std::to_string(seconds) + ".wav")).string()));
    // No tolerance here: uncompressed sound has a length that follows from its size, so 3600 s
    // must come out as 3,600,000 ms.
    EXPECT_EQ(player_->state().duration, std::chrono::seconds(seconds));
    EXPECT_FALSE(player_->state().playing);
    player_.reset();
  }
}

TEST_F(MediaPluginTest, AMissingFileFailsToOpen) {
  player_ = std::make_unique<ui::MediaPlayer>(bridge_.core());
  // Started without finish, so that the failure stays in the future until await_resume throws it.
  auto opened = ui::start(player_->open("file://" + (dir_ / "missing.mp4").string(), {}, true));
  ASSERT_TRUE(turn([&] { return opened.isCompleted(); }));
  EXPECT_THROW(opened.await_resume(), ui::PlatformException);
  // The plug-in counts ids from 1, so 0 means that the core holds no player.
  EXPECT_EQ(player_->id(), 0);
}

}  // namespace
}  // namespace runner
