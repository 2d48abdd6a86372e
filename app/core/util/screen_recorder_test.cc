/*
 * These tests drive the recorder through an event loop, with the installed ffmpeg in some cases
 * and small shell scripts posing as ffmpeg in others. The program is chosen by the finder each
 * test hands to the recorder, so no test depends on the normal lookup. The helper that finishes a
 * task keeps the loop running until the coroutine is done, since start and stop wait on child
 * processes. Finished files are judged from outside with ffprobe. The last test covers the program
 * lookup alone.
 */
#include "app/core/util/screen_recorder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/core/util/ffmpeg_binary.h"
#include "app/test_support/outside_programs.h"
#include "app/test_support/sound_server.h"
#include "app/test_support/temp_dir.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"

extern char** environ;

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::writeScript;
using namespace std::chrono_literals;

// 1741338302 is 2025-03-07 09:05:02 UTC, the stamp in the file names expected below.
const auto kFixedSecond = [] { return std::chrono::system_clock::from_time_t(1741338302); };

// Runs a task to its end from plain test code. The loop has to turn meanwhile, and the result is
// read from the future only after that wait.
template <class T>
T finish(ui::Loop& loop, ui::Task<T> task, std::chrono::milliseconds limit = 20s) {
  auto future = ui::start(std::move(task));
  EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }, limit));
  return future.await_resume();
}

class ScreenRecorderTest : public ::testing::Test {
 protected:
  // The two paths below are built from this folder, so it must stay declared first. Neither path
  // is created here.
  testing::TempDir dir_{"screen-recorder"};
  fs::path root_ = dir_.path() / "served";
  fs::path notes_ = root_ / "#notes";
};

// With no sound the recorder has to fall back to a second try without audio, and still pick a free
// name.
TEST_F(ScreenRecorderTest, WithoutASoundServerRecordsVideoOnlyAndNeverReplacesAFile) {
  // No sound server to be found: the first try ends at once.
  ::setenv("PULSE_SERVER", (dir_.path() / "no-pulse").c_str(), 1);
  ::setenv("PULSE_RUNTIME_PATH", (dir_.path() / "no-pulse").c_str(), 1);
  ui::Loop loop;
  fs::create_directories(notes_);
  // Takes the name the fixed clock would give, so the recording must move on to " (2)".
  std::ofstream(notes_ / "2025-03-07_09-05-02.mp4") << "an earlier recording";
  ScreenRecorder recorder([] { return std::optional<std::string>("/usr/bin/ffmpeg"); });

  const auto started = finish(loop, recorder.start(root_.string(), kFixedSecond));
  ASSERT_TRUE(started) << recorder.lastError();
  EXPECT_EQ(fs::path(*started).filename(), "2025-03-07_09-05-02 (2).mp4");
  EXPECT_TRUE(recorder.recording());
  // The message of the failed first try stays readable even though the second try succeeded.
  EXPECT_FALSE(recorder.lastError().empty());
  // A start during a recording returns the running file's path and begins nothing new.
  EXPECT_EQ(finish(loop, recorder.start(root_.string(), kFixedSecond)), started);
  const auto begun = std::chrono::steady_clock::now();
  // Repeated frames are dropped: the moving pointer keeps the video going.
  pid_t mover = -1;
  // Thirty steps of 0.1 s move the pointer from x = 0 to x = 580, which covers the three seconds
  // waited below.
  const char* move[] = {"/bin/sh", "-c",
                        "i=0; while [ $i -lt 30 ]; do xdotool mousemove $((i * 20)) 200; "
                        "sleep 0.1; i=$((i + 1)); done",
                        nullptr};
  ASSERT_EQ(::posix_spawn(&mover, move[0], nullptr, nullptr, const_cast<char**>(move), environ), 0);
  // The condition is never true, so the loop keeps serving the recorder for the full three
  // seconds.
  loop.runUntil([] { return false; }, 3s);
  ::waitpid(mover, nullptr, 0);
  const auto stopped = finish(loop, recorder.stop());
  // Read after the stop, so the span includes the time ffmpeg took to finish; the tolerance of one
  // second below absorbs that.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  ASSERT_EQ(stopped, started);
  EXPECT_FALSE(recorder.recording());

  std::ifstream earlier(notes_ / "2025-03-07_09-05-02.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier recording");
  const std::string streams = commandOutput(
      "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + *stopped + "'");
  // One line means one stream: video without a sound track.
  EXPECT_EQ(streams, "hevc\n");
  const double length = std::stod(commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + *stopped + "'"));
  EXPECT_NEAR(length, seconds, 1.0);
  // The index box "moov" must come before the media data "mdat", so that a player can begin before
  // it has the whole file. If "mdat" lies beyond these 64 KiB, find gives npos, the largest value,
  // and the comparison still holds.
  const std::string boxes = commandOutput("head -c 65536 '" + *stopped + "' | strings");
  ASSERT_NE(boxes.find("moov"), std::string::npos);
  EXPECT_LT(boxes.find("moov"), boxes.find("mdat"));
  // With nothing running, stop gives none, not the previous file again.
  EXPECT_FALSE(finish(loop, recorder.stop()));
}

TEST_F(ScreenRecorderTest, WithASoundServerTheScreenIsRecordedWithItsSound) {
  char pattern[] = "/tmp/pulse-XXXXXX";
  // mkdtemp fills in the X characters in place and returns the same buffer, so the pattern must be
  // a writable array.
  const fs::path pulse = ::mkdtemp(pattern);
  ui::Loop loop;
  {
    // The block ends the recorder and the sound server before their folder is removed.
    testing::SoundServer sound(pulse);
    // The server has to be ready before the environment points at it; otherwise the recorder could
    // fall back to video only and the stream check would fail.
    ASSERT_TRUE(loop.runUntil([&] { return sound.ready(); }, 10s));
    sound.use();
    sound.playTone(440);
    ScreenRecorder recorder([] { return std::optional<std::string>("/usr/bin/ffmpeg"); });
    const auto started = finish(loop, recorder.start(root_.string(), kFixedSecond));
    ASSERT_TRUE(started) << recorder.lastError();
    loop.runUntil([] { return false; }, 2s);
    const auto stopped = finish(loop, recorder.stop());
    ASSERT_EQ(stopped, started);
    const std::string streams = commandOutput(
        "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + *stopped + "'");
    // Two lines, video first and then sound, show that the first try was kept.
    EXPECT_EQ(streams, "hevc\naac\n");
  }
  fs::remove_all(pulse);
}

// The scripts print a message and exit with 0, so it is the early end that makes a start fail, not
// the exit code. The third case shows that the permission check ignores letter case.
TEST_F(ScreenRecorderTest, AFailingStartIsJudgedByItsErrorOutput) {
  const struct {
    std::string said;
    bool permission;
  } cases[] = {
      {"x11grab: Permission denied", true},
      {"Cannot open display :9, error 1.", false},
      {"OPERATION NOT PERMITTED", true},
  };
  for (const auto& c : cases) {
    ui::Loop loop;
    const fs::path shim = dir_.path() / "ffmpeg";
    writeScript(shim, "echo '" + c.said + "' >&2\nexit 0");
    ScreenRecorder recorder([shim] { return std::optional<std::string>(shim.string()); });
    EXPECT_FALSE(finish(loop, recorder.start(root_.string(), kFixedSecond)));
    EXPECT_FALSE(recorder.recording());
    // echo adds a newline, so an exact match means the recorder trims what it read.
    EXPECT_EQ(recorder.lastError(), c.said);
    EXPECT_EQ(recorder.lastErrorLooksLikePermission(), c.permission) << c.said;
  }
  // Failed starts leave no file behind, though the notes folder itself exists by now.
  EXPECT_TRUE(fs::is_empty(notes_));
}

// Walks through the stages of a stop on a virtual clock: about 8 s of patience, then an interrupt,
// then about 4 s more before the kill.
TEST_F(ScreenRecorderTest, AProgramThatIgnoresQuitIsInterruptedThenKilled) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  const fs::path shim = dir_.path() / "ffmpeg";
  const fs::path signals = dir_.path() / "signals";
  // The script never reads its input, and its trap only notes the interrupt and loops on, so
  // neither a quit request nor SIGINT ends it.
  writeScript(shim,
              "trap 'echo INT >> " + signals.string() + "' INT\nwhile :; do /bin/sleep 0.05; done");
  ScreenRecorder recorder([shim] { return std::optional<std::string>(shim.string()); });
  auto starting = ui::start(recorder.start(root_.string(), kFixedSecond));
  loop.runUntil([] { return false; }, 300ms);
  loop.pump(700ms);
  ASSERT_TRUE(loop.runUntil([&] { return starting.isCompleted(); }));
  ASSERT_TRUE(starting.await_resume());

  auto stopping = ui::start(recorder.stop());
  // The recorder gives up its process as soon as stop begins, so recording() is false while the
  // old program is still alive.
  EXPECT_FALSE(recorder.recording());
  // 7.9 s is just short of the interrupt; the next 0.2 s carry the clock past 8 s.
  loop.pump(7900ms);
  EXPECT_FALSE(fs::exists(signals));
  loop.pump(200ms);
  // The shell runs its trap only after the current sleep returns, which takes real time, so the
  // file is waited for.
  ASSERT_TRUE(loop.runUntil([&] { return fs::exists(signals); }));
  // The same bracket for the kill: not yet after 3.7 s, but due by 4.1 s.
  loop.pump(3700ms);
  EXPECT_FALSE(stopping.isCompleted());
  loop.pump(400ms);
  ASSERT_TRUE(loop.runUntil([&] { return stopping.isCompleted(); }));
  // The script wrote no output file, so even a completed stop has nothing to return.
  EXPECT_FALSE(stopping.await_resume());
}

TEST_F(ScreenRecorderTest, FfmpegIsTakenBesideTheProgramNeverFromTheWorkingFolder) {
  const fs::path program = dir_.path() / "program";
  fs::create_directories(program);
  writeScript(program / "ffmpeg", "exit 0");
  EXPECT_EQ(findFfmpegFrom(program), (program / "ffmpeg").string());

  // Whoever owns the folder the app starts in must not choose what it runs.
  const fs::path planted = dir_.path() / "third_party/ffmpeg/linux-x64/ffmpeg";
  fs::create_directories(planted.parent_path());
  writeScript(planted, "exit 0");
  const fs::path before = fs::current_path();
  // From here a relative "third_party/ffmpeg/linux-x64/ffmpeg" would reach the planted script.
  fs::current_path(dir_.path());
  const auto found = findFfmpegFrom(dir_.path() / "elsewhere");
  // The working folder belongs to the whole process, so it is put back before any check.
  fs::current_path(before);
  // Whether a system ffmpeg exists depends on the machine; only a result from another place is
  // wrong.
  if (found)
    EXPECT_TRUE(*found == "/usr/local/bin/ffmpeg" || *found == "/usr/bin/ffmpeg") << *found;
}

}  // namespace
}  // namespace app
