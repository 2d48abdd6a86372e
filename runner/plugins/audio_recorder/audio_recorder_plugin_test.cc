// Voice notes recorded for real: the core's recorder against the program's GStreamer
// pipeline, from a sound server of the test's own playing a 440 Hz tone, into "#notes" as an
// .m4a file that ffmpeg reads back.

#include "runner/plugins/audio_recorder/audio_recorder_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

#include "app/core/util/capture_name.h"
#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"
#include "app/core/util/voice_note_recorder.h"
#include "app/test_support/outside_programs.h"
#include "app/test_support/sound_server.h"
#include "runner/plugins/plugin_test_bridge.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using app::testing::commandOutput;

// The power of one frequency in mono 16-bit samples (Goertzel).
double powerAt(const std::string& samples, double hertz, double rate) {
  const std::size_t count = samples.size() / 2;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hertz / rate);
  double previous = 0, beforeThat = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, samples.data() + 2 * i, 2);
    const double next = sample + coefficient * previous - beforeThat;
    beforeThat = previous;
    previous = next;
  }
  return previous * previous + beforeThat * beforeThat - coefficient * previous * beforeThat;
}

class VoiceRecordingTest : public ::testing::Test {
 protected:
  VoiceRecordingTest() {
    char pattern[] = "/tmp/voice-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::create_directories(dir_ / "pulse");
    server_ = std::make_unique<app::testing::SoundServer>(dir_ / "pulse");
    bridge_.native().setMessageHandler(platform::kAudioRecorderChannel,
                                       [this](ui::Bytes message, ui::BinaryMessenger::Reply reply) {
                                         plugin_.handle(ui::decodeMethodCall(message),
                                                        std::move(reply));
                                       });
    recorder_ = std::make_unique<app::VoiceNoteRecorder>(bridge_.core(), [this] { return now_; });
  }
  ~VoiceRecordingTest() override {
    recorder_.reset();
    server_.reset();
    fs::remove_all(dir_);
  }

  bool turn(const std::function<bool()>& done, int ms = 15000) { return bridge_.turn(done, ms); }
  template <typename T>
  T finish(ui::Task<T> task) {
    return bridge_.finish(std::move(task));
  }

  // Records a second of the sound server's source, then stops into `root`. Sound takes its
  // own time: the loops turn for that second.
  std::optional<fs::path> recordNote(const fs::path& root) {
    EXPECT_TRUE(finish(recorder_->start("slot-a"))) << recorder_->lastError();
    EXPECT_EQ(recorder_->slot(), "slot-a");
    turn([] { return false; }, 1000);
    return finish(recorder_->stopAndSave(root));
  }

  fs::path dir_;
  std::unique_ptr<app::testing::SoundServer> server_;
  PluginTestBridge bridge_;
  AudioRecorderPlugin plugin_;
  // Every note of the test is made in the same second.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  std::string name_ = app::captureFileName("m4a", [this] { return now_; });
  std::unique_ptr<app::VoiceNoteRecorder> recorder_;
};

TEST_F(VoiceRecordingTest,
       ATonePlayedLandsInNotesAsStereoAacAt44100AndTwoNotesInOneSecondBothStay) {
  ASSERT_TRUE(turn([&] { return server_->ready(); }));
  server_->use();
  server_->playTone(440);
  const fs::path root = dir_ / "Slot folder";
  fs::create_directories(root);

  const auto first = recordNote(root);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, root / "#notes" / name_);
  EXPECT_FALSE(recorder_->recording());
  EXPECT_EQ(recorder_->slot(), std::nullopt);
  const std::string read = commandOutput(
      "ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels:"
      "format=duration -of default=nw=1 '" +
      first->string() + "' 2>&1");
  for (const char* line :
       {"codec_name=aac\n", "profile=LC\n", "sample_rate=44100\n", "channels=2\n"}) {
    EXPECT_NE(read.find(line), std::string::npos) << read;
  }
  const auto duration = read.find("duration=");
  ASSERT_NE(duration, std::string::npos) << read;
  EXPECT_GT(std::stod(read.substr(duration + 9)), 0.5) << read;
  // The tone is what was heard: far more power at 440 Hz than at a frequency beside it.
  const std::string samples = commandOutput("ffmpeg -v error -i '" + first->string() +
                                            "' -ac 1 -ar 44100 -f s16le - 2>/dev/null");
  ASSERT_GT(samples.size(), 44100u);
  EXPECT_GT(powerAt(samples, 440, 44100), 100 * powerAt(samples, 1000, 44100));
  EXPECT_FALSE(fs::exists(app::privateTempDir() / name_));

  const auto second = recordNote(root);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, root / "#notes" / app::numberedName(name_, 2));
  EXPECT_TRUE(fs::exists(*first));
}

TEST_F(VoiceRecordingTest, WithoutASoundServerTheStartSaysWhyAndNothingRecords) {
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "no-server").string()).c_str(), 1);
  EXPECT_FALSE(finish(recorder_->start("slot-a")));
  EXPECT_FALSE(recorder_->recording());
  EXPECT_FALSE(recorder_->lastError().empty());
  EXPECT_NE(recorder_->lastError(), "mic");
  EXPECT_EQ(finish(recorder_->stopAndSave(dir_)), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "#notes"));
}

}  // namespace
}  // namespace runner

// GLib and GStreamer keep their type systems and plug-in registry for the process's life.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n";
}
