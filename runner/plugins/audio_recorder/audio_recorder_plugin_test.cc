// Voice notes recorded for real: the core's recorder against the program's GStreamer
// pipeline, from a sound server of the test's own (PulseAudio with a silent null sink, whose
// monitor is the only source), into "#notes" as an .m4a file that GStreamer reads back.

#include "runner/plugins/audio_recorder/audio_recorder_plugin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/util/capture_name.h"
#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"
#include "app/core/util/voice_note_recorder.h"
#include "runner/plugins/plugin_test_bridge.h"

extern char** environ;

namespace runner {
namespace {

namespace fs = std::filesystem;

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// A PulseAudio server of the test's own, reached only through its socket in the test's folder.
// It ends by itself once idle, should the test not get to end it.
class SoundServer {
 public:
  explicit SoundServer(const fs::path& dir) : socket_(dir / "native") {
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    std::vector<std::string> args = {
        "env",
        "HOME=" + dir.string(),
        "XDG_RUNTIME_DIR=" + dir.string(),
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=10",
        "--use-pid-file=no",
        "-L",
        "module-null-sink sink_name=silence",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "env", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    ::setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
  }
  ~SoundServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  bool ready() const { return pid_ > 0 && fs::exists(socket_); }
  std::string address() const { return "unix:" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = 0;
};

class VoiceRecordingTest : public ::testing::Test {
 protected:
  VoiceRecordingTest() {
    char pattern[] = "/tmp/voice-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::create_directories(dir_ / "pulse");
    server_ = std::make_unique<SoundServer>(dir_ / "pulse");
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

  void useServer(const std::string& address) { ::setenv("PULSE_SERVER", address.c_str(), 1); }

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
  std::unique_ptr<SoundServer> server_;
  PluginTestBridge bridge_;
  AudioRecorderPlugin plugin_;
  // Every note of the test is made in the same second.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  std::string name_ = app::captureFileName("m4a", [this] { return now_; });
  std::unique_ptr<app::VoiceNoteRecorder> recorder_;
};

TEST_F(VoiceRecordingTest, TwoNotesInOneSecondLandInNotesAsStereoAacAt44100) {
  ASSERT_TRUE(turn([&] { return server_->ready(); }));
  useServer(server_->address());
  const fs::path root = dir_ / "Slot folder";
  fs::create_directories(root);

  const auto first = recordNote(root);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, root / "#notes" / name_);
  EXPECT_FALSE(recorder_->recording());
  EXPECT_EQ(recorder_->slot(), std::nullopt);
  const std::string read = output(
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
  EXPECT_FALSE(fs::exists(app::privateTempDir() / name_));

  const auto second = recordNote(root);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, root / "#notes" / app::numberedName(name_, 2));
  EXPECT_TRUE(fs::exists(*first));
}

TEST_F(VoiceRecordingTest, WithoutASoundServerTheStartSaysWhyAndNothingRecords) {
  useServer("unix:" + (dir_ / "no-server").string());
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
