// Videos rewrapped by ffmpeg as they are sent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Starts no server by itself: a test calls startWith first, with the ffmpeg it needs.
class RemuxTest : public testing::WebDavFixture {
 protected:
  void startWith(std::optional<std::string> ffmpeg) {
    WebDavServerConfig config;
    config.ffmpegPath = std::move(ffmpeg);
    startServer(std::move(config));
  }

  // Three seconds of picture and sound; the probe further down looks for that length.
  void makeClip() {
    auto run = runTool(
        "ffmpeg -v error -f lavfi -i testsrc=duration=3:size=160x120:rate=25 "
        "-f lavfi -i sine=duration=3 -c:v mpeg4 -c:a mp2 '" +
        root_ + "/clip.mkv'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
};

TEST_F(RemuxTest, AnMkvComesAsFragmentedMp4OfTheSameLength) {
  startWith("/usr/bin/ffmpeg");
  makeClip();
  auto reply = send("GET", "/clip.mkv?remux=1");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type"), "video/mp4");
  EXPECT_EQ(reply.header("accept-ranges"), "none");
  EXPECT_EQ(reply.header("cache-control"), "no-store");
  // The length is unknown until ffmpeg has ended, which also rules out ranges.
  EXPECT_EQ(reply.header("content-length"), std::nullopt);
  EXPECT_THAT(reply.body, HasSubstr("moof"));
  // Kept beside the served folder, not in it.
  auto mp4 = base_ / "out.mp4";
  std::ofstream(mp4, std::ios::binary) << reply.body;
  auto probe = runTool(
      "ffprobe -v error -show_entries format=format_name,duration "
      "-of default=nw=1 " +
      mp4.string());
  EXPECT_THAT(probe.output, HasSubstr("format_name=mov,mp4"));
  // Only the beginning of the number is compared: 3.04 passes as well as 3.00.
  EXPECT_THAT(probe.output, HasSubstr("duration=3.0"));

  auto head = send("HEAD", "/clip.mkv?remux=1");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-type"), "video/mp4");
  EXPECT_TRUE(head.body.empty());
  // Another value, or a name that plays as it is, gets the file.
  EXPECT_EQ(send("GET", "/clip.mkv?remux=2").body, readRoot("clip.mkv"));
}

TEST_F(RemuxTest, WithoutFfmpegThePlainFileWithRanges) {
  startWith("");
  writeFile("clip.mkv", "0123456789");
  // Ten digits are no video, but nothing has to parse them here: bytes 2 to 4, both ends included,
  // are 234.
  auto reply = send("GET", "/clip.mkv?remux=1", {{"Range", "bytes=2-4"}});
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.body, "234");
  EXPECT_EQ(reply.header("content-type"), "video/x-matroska");
}

// A stand-in that never ends its output, so that only the client's leaving can end it.
TEST_F(RemuxTest, TheProgramEndsWhenTheClientGoesAway) {
  auto endless = base_ / "endless";
  auto pidFile = base_ / "pid";
  auto socketsFile = base_ / "sockets";
  // The shell counts its own open sockets, then notes its pid; exec keeps that pid for cat, so the
  // number in the file is the one to watch.
  std::ofstream(endless) << "#!/bin/sh\nfind /proc/$$/fd -lname 'socket:*' | wc -l > '"
                         << socketsFile.string() << "'\necho $$ > '" << pidFile.string()
                         << "'\nexec cat /dev/zero\n";
  fs::permissions(endless, fs::perms::owner_all);
  startWith(endless.string());
  writeFile("clip.avi", "x");
  std::atomic<bool> done = false;
  // The shell command blocks, so it gets a thread of its own while the loop here serves it.
  std::thread client([&] {
    // head leaves after 3,000,000 bytes, and curl then fails on its next write and closes the
    // connection.
    auto command = "curl -s -N -u '" + std::string(kUser) + ":" + kPassword + "' " +
                   url("/clip.avi?remux=1") + " | head -c 3000000 >/dev/null";
    std::system(command.c_str());
    done = true;
  });
  loop_.runUntil([&] { return done.load(); }, std::chrono::seconds(60));
  client.join();
  ASSERT_TRUE(fs::exists(pidFile));
  // Neither the listening socket nor any connection went along into the program.
  EXPECT_EQ(readFile(socketsFile), "0\n");
  pid_t pid = std::stoi(readFile(pidFile));
  // Signal 0 sends nothing and only asks whether the pid exists. A process that ended but was not
  // waited for still counts as existing, so it has to be reaped too.
  loop_.runUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30));
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace app::webdav
