// Folder archives, unpacked by the usual tools.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>

#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Gives the server a temporary folder of its own below base_, so that a test can tell from
// tempEmpty() whether the files made for an archive are gone.
class ArchiveTest : public testing::WebDavFixture {
 protected:
  void SetUp() override {
    // Where the server makes its temporary folders, so that the test sees only its own.
    temp_ = base_ / "tmp";
    fs::create_directories(temp_);
    ::setenv("TMPDIR", temp_.c_str(), 1);
    // Comes last, so that the server finds TMPDIR set and the folder present whenever it looks.
    startServer();
  }
  // The environment belongs to the whole process, so the variable would otherwise reach the tests
  // that follow.
  void TearDown() override { ::unsetenv("TMPDIR"); }

  bool tempEmpty() { return fs::is_empty(temp_); }

  // Call this after the file's last write, which would renew the modification time. Times are
  // whole seconds, so that they can be compared exactly after unpacking.
  void setTimeAndMode(const std::string& relPath, std::time_t seconds, mode_t mode) {
    auto path = fs::path(root_) / relPath;
    ::chmod(path.c_str(), mode);
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  void expectSameFile(const fs::path& unpacked, const std::string& relPath, mode_t mode,
                      std::time_t mtime) {
    SCOPED_TRACE(unpacked.string());
    EXPECT_EQ(readFile(unpacked), readRoot(relPath));
    struct stat status;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::stat(unpacked.c_str(), &status), 0);
    // The mask removes the file type and keeps the permission bits together with setuid, setgid
    // and sticky.
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_mtim.tv_sec, mtime);
  }

  fs::path temp_;
};

TEST_F(ArchiveTest, UnpacksWithBsdtarAndUnzipToTheSameFiles) {
  // Three MiB of random bytes, which hardly compress; the fixed seed gives the same content in
  // every run.
  std::string big(3 << 20, '\0');
  std::mt19937 random(7);
  for (auto& c : big) c = static_cast<char>(random());
  writeFile("Фото 2024/big.bin", big);
  writeFile("Фото 2024/sub/deep/note.txt", "hello");
  writeFile("Фото 2024/.hidden", "dot");
  writeFile("Фото 2024/Корзина/old.txt", "trash");
  writeFile("secret-sibling.txt", "not in the archive");
  fs::create_directories(base_ / "outside");
  std::ofstream(base_ / "outside" / "passwd") << "outside";
  // Four links with different fates: the two into "outside" must be missing from the archive,
  // inner-link must arrive as the contents of its target, and loop, which leads from sub back to
  // the requested folder, must not be followed.
  fs::create_symlink(base_ / "outside", fs::path(root_) / "Фото 2024" / "escape-dir");
  fs::create_symlink(base_ / "outside" / "passwd", fs::path(root_) / "Фото 2024" / "escape-file");
  fs::create_symlink("sub/deep/note.txt", fs::path(root_) / "Фото 2024" / "inner-link");
  fs::create_symlink("..", fs::path(root_) / "Фото 2024" / "sub" / "loop");
  // Two different modes and times, so that one fixed value for all entries would fail the
  // comparison.
  setTimeAndMode("Фото 2024/big.bin", 1600000000, 0640);
  setTimeAndMode("Фото 2024/sub/deep/note.txt", 1500000000, 0755);

  auto reply = send("GET", "/%D0%A4%D0%BE%D1%82%D0%BE%202024/?zip=1");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type"), "application/zip");
  // The plain name has one underscore for each of the four Cyrillic letters, not for each of their
  // eight bytes, and keeps the space. The filename* form carries the real name as percent-encoded
  // UTF-8.
  EXPECT_EQ(reply.header("content-disposition"),
            "attachment; filename=\"____ 2024.zip\"; "
            "filename*=UTF-8''%D0%A4%D0%BE%D1%82%D0%BE%202024.zip");
  EXPECT_TRUE(tempEmpty());
  auto zip = base_ / "a.zip";
  std::ofstream(zip, std::ios::binary) << reply.body;

  for (const char* tool : {"bsdtar -x -f", "unzip -q"}) {
    // The first five characters give each tool its own folder, "bsdta-out" and "unzip-out", so
    // neither sees the other's files.
    auto out = base_ / (std::string(tool).substr(0, 5) + "-out");
    fs::create_directories(out);
    std::string dirFlag = std::string(tool).starts_with("unzip") ? " -d " : " -C ";
    auto run = runTool(std::string(tool) + " " + zip.string() + dirFlag + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Entries are named relative to the requested folder: big.bin lies directly in the output,
    // with no "Фото 2024" above it.
    expectSameFile(out / "big.bin", "Фото 2024/big.bin", 0640, 1600000000);
    expectSameFile(out / "sub/deep/note.txt", "Фото 2024/sub/deep/note.txt", 0755, 1500000000);
    EXPECT_EQ(readFile(out / ".hidden"), "dot");
    EXPECT_EQ(readFile(out / "Корзина/old.txt"), "trash");
    EXPECT_EQ(readFile(out / "inner-link"), "hello");
    EXPECT_FALSE(fs::exists(out / "escape-dir"));
    EXPECT_FALSE(fs::exists(out / "escape-file"));
    // A link back up would never end.
    EXPECT_FALSE(fs::exists(out / "sub" / "loop"));
    EXPECT_FALSE(fs::exists(out / "secret-sibling.txt"));
  }

  // The root of a folder share is named files.zip and holds the shared folder only.
  auto shared = send("GET", "/?zip=1", {{"X-Skelvan-Base", "%D0%A4%D0%BE%D1%82%D0%BE%202024"}});
  EXPECT_THAT(*shared.header("content-disposition"), HasSubstr("filename=\"files.zip\""));
  std::ofstream(base_ / "shared.zip", std::ios::binary) << shared.body;
  auto names = runTool("bsdtar -tf " + (base_ / "shared.zip").string());
  EXPECT_THAT(names.output, HasSubstr("big.bin"));
  EXPECT_THAT(names.output, ::testing::Not(HasSubstr("secret-sibling")));

  auto root = send("GET", "/?zip=1");
  EXPECT_EQ(root.status, 200);
  EXPECT_THAT(*root.header("content-disposition"), HasSubstr("filename=\"files.zip\""));
  auto head = send("HEAD", "/?zip=1");
  // The length announced for HEAD has to equal the body that the separate GET brought.
  EXPECT_EQ(head.header("content-length"), std::to_string(root.body.size()));
  EXPECT_TRUE(tempEmpty());
}

// The two files make 48 MiB of barely compressible data, far more than the client takes before it
// leaves. The server must then clean up although the download was never completed.
TEST_F(ArchiveTest, TheTemporaryFolderGoesWhenTheClientLeavesHalfway) {
  std::string big(24 << 20, '\0');
  std::mt19937 random(3);
  for (auto& c : big) c = static_cast<char>(random());
  writeFile("f/a.bin", big);
  writeFile("f/b.bin", big);
  int port = server_->boundPort();
  std::atomic<bool> done = false;
  // system() blocks until curl ends, while loop_ has to keep running for the server to answer,
  // hence the separate thread.
  std::thread client([&] {
    // Reads the head and a little of the body, then hangs up.
    auto command = "curl -s -N --max-filesize 1 -u '" + std::string(kUser) + ":" + kPassword +
                   "' http://127.0.0.1:" + std::to_string(port) +
                   "/f/?zip=1 | head -c 1000 >/dev/null";
    std::system(command.c_str());
    done = true;
  });
  loop_.runUntil([&] { return done.load(); }, std::chrono::seconds(120));
  client.join();
  // The server may notice the lost connection only after the client has gone, so the loop runs on
  // until the folder is empty or a minute has passed.
  loop_.runUntil([&] { return tempEmpty(); }, std::chrono::seconds(60));
  EXPECT_TRUE(tempEmpty());
}

}  // namespace
}  // namespace app::webdav
