// Photo thumbnails, and the file itself when there is none.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/webdav/dav_thumbnail.h"
#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

namespace fs = std::filesystem;

class ThumbnailTest : public testing::WebDavFixture {
 protected:
  void SetUp() override { startServer(); }

  // The extension of `relPath` picks the format written. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void convert(const std::string& arguments, const std::string& relPath) {
    auto run = runTool("convert " + arguments + " '" + root_ + "/" + relPath + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }

  // Width and height of a JPEG answer.
  std::string sizeOf(const std::string& jpeg) {
    // Written beside `root`, so the answer never shows up in the served tree. Since `runTool` also
    // captures error output, an answer that `identify` rejects shows its message in the failed
    // comparison.
    auto file = base_ / "answer.jpg";
    std::ofstream(file, std::ios::binary) << jpeg;
    return runTool("identify -format '%m %wx%h' " + file.string()).output;
  }

  // Linux lists one entry per thread of the process here, and the server runs inside the test
  // process, so its workers are counted too.
  static std::size_t threadsNow() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
  }
};

// The cases fix three rules. Height follows width: 4000x300 at 720 wide gives 300 * 720 / 4000 =
// 54. Nothing is enlarged: the 500 wide picture keeps its size. Width is measured after turning:
// 2000x1000 becomes 1000x2000, which shrinks to 720x1440 but is already narrower than 1600 and so
// stays whole.
TEST_F(ThumbnailTest, ScalesToTheTargetWidthUprightAsExifSays) {
  convert("-size 4000x300 xc:red", "wide.jpg");
  // Covers an upper-case extension and a transparent picture, which must still come back as a
  // JPEG.
  convert("-size 500x40 xc:none -fill blue -draw 'rectangle 0,0 100,20'", "small.PNG");
  convert("-size 2000x1000 xc:green", "turned.jpeg");
  // An EXIF block whose orientation says: turn a quarter clockwise.
  auto exif = runTool(
      "python3 -c \"import struct,sys;p=sys.argv[1];d=open(p,'rb').read();"
      "t=b'MM\\0*'+struct.pack('>IHHHIHHI',8,1,0x112,3,1,6,0,0);"
      "a=b'Exif\\0\\0'+t;open(p,'wb').write(d[:2]+b'\\xff\\xe1'+"
      "struct.pack('>H',len(a)+2)+a+d[2:])\" '" +
      root_ + "/turned.jpeg'");
  // The script slips the block in right after the first two bytes and leaves the pixels at
  // 2000x1000, so only the tag asks for the turn.
  ASSERT_EQ(exif.exitCode, 0) << exif.output;
  struct Case {
    std::string path, size;
  } cases[] = {
      {"/wide.jpg?thumb=1", "JPEG 720x54"},       {"/wide.jpg?thumb=2", "JPEG 1600x120"},
      {"/small.PNG?thumb=1", "JPEG 500x40"},      {"/turned.jpeg?thumb=1", "JPEG 720x1440"},
      {"/turned.jpeg?thumb=2", "JPEG 1000x2000"},
  };
  for (const auto& c : cases) {
    auto reply = send("GET", c.path);
    ASSERT_EQ(reply.status, 200) << c.path;
    EXPECT_EQ(reply.header("content-type"), "image/jpeg") << c.path;
    EXPECT_EQ(reply.header("cache-control"), "private, max-age=86400") << c.path;
    EXPECT_EQ(sizeOf(reply.body), c.size) << c.path;
  }
  // Other values and other names get the plain answer, ranges included.
  auto plain = send("GET", "/wide.jpg?thumb=3", {{"Range", "bytes=0-9"}});
  // Partial content shows that the request took the ordinary file path.
  EXPECT_EQ(plain.status, 206);
  writeFile("notes.txt", "text");
  EXPECT_EQ(send("GET", "/notes.txt?thumb=1").body, "text");
}

TEST_F(ThumbnailTest, BrokenAndHugeImagesComeAsTheFileItself) {
  // Starts like a JPEG, so the name and the first bytes both promise a picture that decoding
  // cannot deliver.
  writeFile("broken.jpg", "\xFF\xD8\xFF\xE0 not really a jpeg");
  // A valid header of a 20000 x 20000 picture: decoding it would take 1.6 GB.
  auto run = runTool(
      "python3 -c \"import struct,zlib,sys;"
      "h=struct.pack('>IIBBBBB',20000,20000,8,6,0,0,0);"
      "c=lambda t,d:struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d));"
      "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',h)+"
      "c(b'IDAT',zlib.compress(b'\\0'*4096))+c(b'IEND',b''))\" > '" +
      root_ + "/huge.png'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The direct call shows the refusal itself; the requests below could only show its fallback.
  EXPECT_EQ(makeThumbnail(root_ + "/huge.png", false), std::nullopt);
  struct Case {
    std::string name, type;
  } cases[] = {{"broken.jpg", "image/jpeg"}, {"huge.png", "image/png"}};
  for (const auto& c : cases) {
    auto reply = send("GET", "/" + c.name + "?thumb=1");
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.header("content-type"), c.type) << c.name;
    EXPECT_EQ(reply.body, readRoot(c.name)) << c.name;
  }
}

TEST_F(ThumbnailTest, ManyAtOnceShareTheBoundedPool) {
  convert("-size 3000x2000 plasma:", "photo.jpg");
  // Counted after `convert`, whose helper thread has been joined by then, so it does not inflate
  // the baseline.
  auto before = threadsNow();
  std::vector<ui::Future<platform::http::HttpResponse>> replies;
  for (int i = 0; i < 20; ++i) {
    replies.push_back(
        ui::start(client_.send({"GET",
                                url("/photo.jpg?thumb=1"),
                                {{"Authorization", testing::basicAuth(kUser, kPassword)}}})));
  }
  loop_.runUntil(
      [&] {
        return std::all_of(replies.begin(), replies.end(),
                           [](auto& reply) { return reply.isCompleted(); });
      },
      std::chrono::seconds(120));
  for (auto& reply : replies) {
    // The loop may also have stopped at its time limit, so completion is checked before the result
    // is taken.
    ASSERT_TRUE(reply.isCompleted());
    auto answer = reply.await_resume();
    EXPECT_EQ(answer.header("content-type"), "image/jpeg");
  }
  // Twenty overlapping requests may add no more threads than the pool's limit, rather than one
  // each.
  EXPECT_LE(threadsNow(), before + kThumbnailThreads);
}

}  // namespace
}  // namespace app::webdav
