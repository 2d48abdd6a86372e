/*
 * These tests run whole captures, with real tools against the X display or with shell scripts that
 * fail in chosen ways. Which tools a capture can see is steered through WAYLAND_DISPLAY and PATH,
 * restored when each test ends. The loop runs on virtual time, so the program limit can be passed
 * without waiting for it. Results are judged by file name, leading bytes and what is left in the
 * private folder.
 */
#include "app/core/util/screen_shooter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/util/private_temp.h"
#include "app/test_support/outside_programs.h"
#include "app/test_support/temp_dir.h"
#include "ui/loop/future.h"

extern char** environ;

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::writeScript;

// 1741338302 is 2025-03-07 09:05:02 UTC; a fixed clock makes two captures compete for the same
// name.
const auto kFixedSecond = [] { return std::chrono::system_clock::from_time_t(1741338302); };

// The environment the screenshot reads, set for one test and put back after it.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so it must outlive the object, as a string literal does.
  // A value of none unsets the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because setenv may invalidate what getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A file shorter than n gives only the bytes it has, since gcount cuts off the padding.
std::string head(const fs::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

// Directory order is unspecified, so the names are sorted for comparison. A folder that cannot be
// read gives an empty list.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Pictures still in the private folder, known by the "shot-" prefix the capture gives them.
std::vector<std::string> leftShots() {
  std::vector<std::string> left;
  for (const auto& name : names(privateTempDir())) {
    if (name.starts_with("shot-")) left.push_back(name);
  }
  return left;
}

class ScreenShooterTest : public ::testing::Test {
 protected:
  // Runs one capture to its end; the wait is needed because the capture is a coroutine on this
  // loop.
  std::optional<std::string> capture() {
    auto future = ui::start(ScreenShooter::capture(root_.string(), kFixedSecond));
    EXPECT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }, std::chrono::seconds(30)));
    return future.await_resume();
  }

  // The paths below are built from this folder, so it comes first. None of them is created here.
  testing::TempDir dir_{"screen-shooter"};
  fs::path root_ = dir_.path() / "served";
  fs::path notes_ = root_ / "#notes";
  fs::path bin_ = dir_.path() / "bin";
  ui::Loop loop_{ui::LoopClock::virtualTime};
};

// The ".jpg" names show that ffmpeg did the work, as the other tools are asked for PNG.
TEST_F(ScreenShooterTest, FfmpegTakesTheXDisplayAndKeepsEveryShotOfOneSecond) {
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  pid_t shown = -1;
  // Filling the screen: a small window on a large black screen is not read reliably.
  std::string size = commandOutput("xdpyinfo | awk '/dimensions:/ {print $2}'");
  // Cuts the newline and adds a position, so "1280x1024" becomes "1280x1024+0+0", a window over
  // the whole screen.
  size = size.substr(0, size.find('\n')) + "+0+0";
  const char* message[] = {
      "xmessage", "-geometry", size.c_str(), "-fn", "-*-*-bold-r-*-*-34-*-*-*-*-*-*-*",
      "-center",  "ORVANDEL",  nullptr};
  ASSERT_EQ(
      ::posix_spawnp(&shown, message[0], nullptr, nullptr, const_cast<char**>(message), environ),
      0);
  // Waits until the window is visible; a shot taken earlier could miss the text.
  commandOutput("xdotool search --sync --onlyvisible --class xmessage");

  const auto first = capture();
  const auto second = capture();
  ::kill(shown, SIGTERM);
  ::waitpid(shown, nullptr, 0);

  ASSERT_TRUE(first && second);
  EXPECT_EQ(fs::path(*first).filename(), "2025-03-07_09-05-02.jpg");
  EXPECT_EQ(fs::path(*second).filename(), "2025-03-07_09-05-02 (2).jpg");
  // The bytes that open a JPEG file.
  EXPECT_EQ(head(*first, 3), "\xFF\xD8\xFF");
  // Reading the word back from the picture proves that it shows the screen and is not just a valid
  // image.
  EXPECT_NE(commandOutput("tesseract '" + *first + "' - 2>/dev/null").find("ORVANDEL"),
            std::string::npos);
  EXPECT_TRUE(leftShots().empty());
}

// Wayland drops ffmpeg from the list, and PATH holds nothing but import, so the tools before it
// are skipped as not installed.
TEST_F(ScreenShooterTest, UnderWaylandTheNextInstalledToolWritesAPng) {
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
  fs::create_directories(bin_);
  fs::create_symlink("/usr/bin/import", bin_ / "import");
  ScopedEnv path("PATH", bin_.string());

  const auto shot = capture();

  ASSERT_TRUE(shot);
  EXPECT_EQ(fs::path(*shot).filename(), "2025-03-07_09-05-02.png");
  EXPECT_EQ(head(*shot, 4), "\x89PNG");
}

// Covers three kinds of failure in list order: success reported with an empty file, a picture with
// exit code 1, and a picture from a program that hangs. xfce4-screenshooter is missing and
// skipped; scrot then succeeds.
TEST_F(ScreenShooterTest, ToolsThatFailLeaveNothingAndTheNextOneRuns) {
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
  fs::create_directories(bin_);
  const fs::path ran = dir_.path() / "ran";
  fs::create_directories(ran);
  const std::string mark = ": > '" + ran.string() + "'/\"${0##*/}\"\n";
  // The output path is the last argument.
  const std::string out = "for out; do :; done\n";
  writeScript(bin_ / "grim", mark + out + ": > \"$out\"\nexit 0");
  writeScript(bin_ / "gnome-screenshot", mark + out + "echo picture > \"$out\"\nexit 1");
  // exec turns the shell itself into the sleep, so the process the capture waits on is the one
  // that hangs.
  writeScript(bin_ / "spectacle", mark + out + "echo picture > \"$out\"\nexec /bin/sleep 60");
  writeScript(bin_ / "scrot", mark + out + "echo picture > \"$out\"\nexit 0");
  ScopedEnv path("PATH", bin_.string());

  auto future = ui::start(ScreenShooter::capture(root_.string(), kFixedSecond));
  // The script starts in real time, so it must be seen running before the virtual clock is moved.
  ASSERT_TRUE(loop_.runUntil([&] { return fs::exists(ran / "spectacle"); }));
  // 19 s is still within the limit of 20 s; two more seconds pass it.
  loop_.pump(std::chrono::seconds(19));
  EXPECT_FALSE(future.isCompleted());
  loop_.pump(std::chrono::seconds(2));
  ASSERT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }));

  const auto shot = future.await_resume();
  ASSERT_TRUE(shot);
  EXPECT_EQ(names(ran),
            (std::vector<std::string>{"gnome-screenshot", "grim", "scrot", "spectacle"}));
  // A single name without " (2)" shows that no failed try reached the notes folder.
  EXPECT_EQ(names(notes_), std::vector<std::string>{"2025-03-07_09-05-02.png"});
  EXPECT_EQ(head(*shot, 7), "picture");
  EXPECT_TRUE(leftShots().empty());
}

// An empty root ends the capture at once. With a root but no tools the result is also none, yet
// the notes folder exists, because it is made before the search.
TEST_F(ScreenShooterTest, NoRootOrNoToolGivesNone) {
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
  fs::create_directories(bin_);
  ScopedEnv path("PATH", bin_.string());
  auto none = ui::start(ScreenShooter::capture("", kFixedSecond));
  ASSERT_TRUE(loop_.runUntil([&] { return none.isCompleted(); }));
  EXPECT_FALSE(none.await_resume());
  EXPECT_FALSE(capture());
  EXPECT_TRUE(fs::is_directory(notes_));
}

}  // namespace
}  // namespace app
