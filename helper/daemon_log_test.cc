/*
 * Checks the log's ring, its file rotation and permissions, and the reader that turns pipe output
 * into lines. The file tests work in a temporary directory and prepare sizes with resize_file,
 * which avoids writing megabytes of lines. The reader tests run without a file and compare the
 * ring's text.
 */
#include "daemon_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class DaemonLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/daemon-log-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/helper.log";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string read(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir;
  std::string path;
};

TEST_F(DaemonLogTest, RingKeepsTheLast400LinesOldestFirst) {
  DaemonLog log(path);
  // With 401 lines the first one drops out; the 400 left are joined by 399 newlines.
  for (int i = 1; i <= 401; ++i) log.appendLog("helper", std::to_string(i));
  const std::string all = log.allLogs();
  EXPECT_EQ(all.rfind("[helper] 2\n[helper] 3\n", 0), 0u);
  EXPECT_EQ(all.substr(all.size() - 13), "\n[helper] 401");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 399);
}

TEST_F(DaemonLogTest, ClearLogsEmptiesTheRingButNotTheFile) {
  DaemonLog log(path);
  EXPECT_EQ(log.allLogs(), "");
  log.appendLog("xray", "one");
  log.clearLogs();
  EXPECT_EQ(log.allLogs(), "");
  // The file can be read while the log is open, because appendLog writes straight to the
  // descriptor without a buffer.
  EXPECT_EQ(read(path), "[xray] one\n");
}

TEST_F(DaemonLogTest, LineThatWouldPassTheLimitStartsANewFile) {
  std::ofstream(dir + "/helper.log.1") << "older generation\n";
  { std::ofstream(path) << "old\n"; }
  fs::resize_file(path, DaemonLog::kRotateBytes - 12);
  DaemonLog log(path);
  log.appendLog("a", "1234567");  // 12 bytes with its newline: exactly at the limit
  EXPECT_EQ(fs::file_size(path), DaemonLog::kRotateBytes);
  // Any further line passes the limit, so the full file replaces the older generation prepared
  // above.
  log.appendLog("a", "x");
  EXPECT_EQ(read(path), "[a] x\n");
  EXPECT_EQ(fs::file_size(dir + "/helper.log.1"), DaemonLog::kRotateBytes);
}

TEST_F(DaemonLogTest, OversizedFileAtStartIsDroppedNotKept) {
  { std::ofstream(path) << "huge"; }
  // Opening leaves the file alone; the first append finds it over both limits and removes it.
  fs::resize_file(path, DaemonLog::kDropBytes + 1);
  DaemonLog log(path);
  log.appendLog("helper", "fresh");
  EXPECT_EQ(read(path), "[helper] fresh\n");
  EXPECT_FALSE(fs::exists(dir + "/helper.log.1"));
}

// The log holds what the engines print about the user's connections: root reads it, nobody else.
TEST_F(DaemonLogTest, FileIsReadableByItsOwnerOnly) {
  const auto modeOf = [](const std::string& file) {
    return fs::status(file).permissions() & fs::perms::mask;
  };
  {
    DaemonLog log(path);
    log.appendLog("helper", "new file");
  }
  EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);

  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  // At the limit already, so the append below must rotate and the mode of the newly created file
  // is tested too.
  fs::resize_file(path, DaemonLog::kRotateBytes);
  DaemonLog log(path);
  EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write)
      << "a file left readable by an earlier version";
  log.appendLog("helper", "after rotation");
  EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DaemonLogTest, WithoutAFileTheRingStillWorks) {
  // The folder does not exist, so the open fails and the descriptor stays at -1.
  DaemonLog log(dir + "/missing/helper.log");
  log.appendLog("helper", "kept");
  EXPECT_EQ(log.allLogs(), "[helper] kept");
}

// Feeds the pieces through a pipe to a reader on its own thread. Closing the write end lets the
// reader finish, and the join makes sure that all its lines are in before the log is read.
std::string readerOutput(const std::vector<std::string>& writes) {
  DaemonLog log("");
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread reader([&] { readOutputLines(log, fds[0], "singbox"); });
  for (const std::string& piece : writes) {
    EXPECT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  }
  ::close(fds[1]);
  reader.join();
  return log.allLogs();
}

TEST(OutputLineReaderTest, TrimsLinesAndSkipsEmptyOnes) {
  // The line holding only "\r" is empty once trimmed and is skipped.
  EXPECT_EQ(readerOutput({"a\r\n\r\n  b  \n"}), "[singbox] a\n[singbox] b");
}

TEST(OutputLineReaderTest, DropsATailWithoutNewline) {
  EXPECT_EQ(readerOutput({"done\npartial"}), "[singbox] done");
}

TEST(OutputLineReaderTest, JoinsALongLineReadInPieces) {
  // Longer than the reader's 4096-byte buffer, so it takes at least three reads to collect.
  const std::string longLine(10000, 'z');
  EXPECT_EQ(readerOutput({longLine.substr(0, 3000), longLine.substr(3000) + "\n"}),
            "[singbox] " + longLine);
}

}  // namespace
