// The program's clipboard, media and image plug-ins as a user meets them: under a virtual
// display, the clipboard checked from outside with xclip, a test video made with GStreamer's
// test sources, network images from a loopback HTTP server.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "gtk_harness.h"
#include "tests/support/loopback_http_server.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A picture of one colour, encoded as `type` ("png", "jpeg").
std::string picture(int width, int height, unsigned rgb, const char* type) {
  // RGB without alpha, eight bits a sample. The fill takes 0xRRGGBBAA, so the colour moves up one
  // byte and gets full alpha: 0xE53935 becomes 0xE53935FF.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(p, (rgb << 8) | 0xFF);
  gchar* data = nullptr;
  gsize size = 0;
  // The call allocates the buffer and hands it over, so the bytes are copied into the string
  // before `g_free`.
  gdk_pixbuf_save_to_buffer(p, &data, &size, type, nullptr, nullptr);
  std::string bytes(data, size);
  g_free(data);
  g_object_unref(p);
  return bytes;
}

class MediaProgramTest : public ::testing::Test {
 protected:
  // Commands and clicks count on a running core and a laid-out screen, so both are awaited here. A
  // failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(program.waitForLine("core started")) << program.errors();
    ASSERT_TRUE(waitUntil([&] { return program.rect("video").has_value(); })) << program.errors();
  }

  // Offers `bytes` on the clipboard from xclip, as another application would.
  void offer(const std::string& type, const std::string& bytes) {
    // The bytes may be binary, so they go through a file and not the command line. xclip stays in
    // the background to serve the selection. Its output is redirected, because a child holding the
    // pipe open would keep a reader of that pipe waiting.
    std::string file = program.dir() + "/offered";
    std::ofstream(file, std::ios::binary) << bytes;
    run("xclip -selection clipboard -t " + type + " -i '" + file + "' >/dev/null 2>&1");
  }
  // xclip asks the clipboard's owner for exactly this type. If the type isn't offered, the error
  // text is dropped and the result is empty.
  std::string clipboardAs(const std::string& type) {
    return run("xclip -selection clipboard -t " + type + " -o 2>/dev/null");
  }

  // The last value reported under `prefix` as a number.
  std::optional<long> last(const std::string& prefix) {
    // Later lines overwrite earlier ones, so after "media position 40" and "media position 8000"
    // the prefix "media position " gives 8000. No matching line gives nullopt; text that is no
    // number after the prefix makes `stol` throw.
    std::optional<long> value;
    for (const auto& line : program.reportLines()) {
      if (line.rfind(prefix, 0) == 0) value = std::stol(line.substr(prefix.size()));
    }
    return value;
  }
  // `rfind` from position 0 matches at the start of a line only, so "pasted image" doesn't count
  // "pasted no image".
  int count(const std::string& prefix) {
    auto lines = program.reportLines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // Looks at the whole report, so a line from an earlier step satisfies it at once. Where the same
  // line can come twice, compare `count` before and after instead.
  bool reported(const std::string& prefix, std::chrono::milliseconds limit = 15s) {
    return waitUntil([&] { return count(prefix) > 0; }, limit);
  }

  // The core reports places relative to its window; the window's geometry turns them into screen
  // coordinates, as `click` and `Screenshot` need them. An unknown name gives an empty rectangle
  // placed in the window, not a failure.
  Rect onWindow(const std::string& name) {
    std::string window;
    EXPECT_TRUE(waitUntil([&] { return !(window = findWindow()).empty(); }));
    return onScreen(windowGeometry(window), program.rect(name).value_or(Rect{}));
  }
  // The place is read once, before the polling, so the child must already be laid out and stay
  // put. Each try takes a new screenshot, since a decoded frame or a fetched image reaches the
  // screen some time after the command.
  bool shows(const std::string& name, unsigned rgb) {
    Rect r = onWindow(name);
    return waitUntil(
        [&] {
          return Screenshot(std::string(GTK_SCREENSHOTS) + "/media-" + name + ".png")
                     .share(r, rgb) > 0.6;
        },
        10s);
  }

  // A member of the fixture, so each test runs its own process with its own report and directory.
  Program program{{}, {}, GTK_MEDIA_PROGRAM};
};

TEST_F(MediaProgramTest, ClipboardCarriesTextFilesAndHtmlBothWays) {
  // The tick is outside ASCII, so a wrong encoding on the way to the other application would show.
  program.command("copy-text Copied by the core ✓");
  ASSERT_TRUE(program.waitForLine("copied text")) << program.errors();
  EXPECT_EQ(clipboardAs("UTF8_STRING"), "Copied by the core ✓");

  offer("UTF8_STRING", "From another app");
  program.command("paste-text");
  EXPECT_TRUE(program.waitForLine("pasted text From another app")) << program.errors();

  // "a b.txt" has a space, and the core splits the paths of copy-files at white space. It
  // therefore serves only the paste direction, while c.txt and d.txt are the ones copied.
  std::string a = program.dir() + "/a b.txt", b = program.dir() + "/c.txt";
  program.command("copy-files " + program.dir() + "/c.txt " + program.dir() + "/d.txt");
  ASSERT_TRUE(program.waitForLine("copied files")) << program.errors();
  EXPECT_EQ(clipboardAs("text/uri-list"),
            "file://" + program.dir() + "/c.txt\r\nfile://" + program.dir() + "/d.txt\r\n");
  // The file managers' format differs from the URI list: the action "copy" comes first, lines are
  // parted by a bare LF, and none follows the last path.
  EXPECT_EQ(clipboardAs("x-special/gnome-copied-files"),
            "copy\nfile://" + program.dir() + "/c.txt\nfile://" + program.dir() + "/d.txt");

  // The space travels as %20 and must come back decoded in the pasted path.
  offer("text/uri-list", "file://" + program.dir() + "/a%20b.txt\r\nfile://" + b + "\r\n");
  program.command("paste-files");
  EXPECT_TRUE(program.waitForLine("pasted files " + a + " " + b)) << program.errors();

  offer("text/html", "<p>Some <b>bold</b></p>");
  program.command("paste-html");
  EXPECT_TRUE(program.waitForLine("pasted html <p>Some <b>bold</b></p>")) << program.errors();
}

TEST_F(MediaProgramTest, ClipboardImagesArriveAsPng) {
  struct Case {
    const char* type;
    const char* format;
    bool unchanged;  // a PNG passes as offered; other pictures are encoded as PNG
  };
  for (const Case& c : {Case{"image/png", "png", true}, Case{"image/jpeg", "jpeg", false}}) {
    SCOPED_TRACE(c.type);
    std::string offered = picture(40, 30, 0xE53935, c.format);
    offer(c.type, offered);
    std::string pasted = program.dir() + "/pasted-" + c.format + ".png";
    // The report keeps the line of the case before, so the wait is for one more line than there
    // was. The core writes the file before it reports, so the file can be read once the line is
    // there.
    int before = count("pasted image");
    program.command("paste-image " + pasted);
    ASSERT_TRUE(waitUntil([&] { return count("pasted image") > before; })) << program.errors();
    std::string bytes = readFile(pasted);
    if (c.unchanged) EXPECT_EQ(bytes, offered);
    GdkPixbuf* image = gdk_pixbuf_new_from_file(pasted.c_str(), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 40);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 30);
    // A PNG starts with the byte 0x89 and then the letters "PNG". This tells a real conversion
    // from a JPEG merely saved under a .png name, which the loader above would open too.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    g_object_unref(image);
  }
}

TEST_F(MediaProgramTest, PlaysATestVideoWithPositionsControlsSeekAndEnd) {
  std::string clip = program.dir() + "/clip.webm";
  int made = 0;
  // 300 frames at 30 a second make a clip of 10 seconds, the 10000 ms expected below for the
  // duration and the last position.
  run("gst-launch-1.0 -q videotestsrc num-buffers=300 pattern=red ! "
      "video/x-raw,width=160,height=120,framerate=30/1 ! vp8enc ! webmmux ! filesink location='" +
          clip + "' >/dev/null 2>&1",
      &made);
  ASSERT_EQ(made, 0);

  // A failed open comes first, to show that the core can still open the next media after it.
  program.command("open file:///nonexistent/clip.webm");
  EXPECT_TRUE(reported("failed open: ")) << program.errors();

  program.command("open file://" + clip);
  ASSERT_TRUE(reported("media open ")) << program.errors();
  EXPECT_NEAR(double(*last("media open ")), 10000, 100);
  // No play command was sent: playback starts from the open itself.
  EXPECT_TRUE(reported("media playing 1"));
  EXPECT_TRUE(shows("video", 0xFF0000)) << "the video surface shows the red test picture";

  // The play-or-pause button at the start of the controls along the picture's foot.
  Rect video = onWindow("video");
  click(video.x + 20, video.y + video.height - 20);
  ASSERT_TRUE(program.waitForLine("media playing 0")) << program.errors();
  program.command("seek 8000");
  ASSERT_TRUE(program.waitForLine("media seeked")) << program.errors();
  // Playback is paused here, so the position stays where the seek put it and can be compared
  // exactly.
  EXPECT_EQ(last("media position "), 8000);

  // Two seconds remain from 8000 to 10000 ms. More than three new positions in that time show that
  // they keep coming during playback, not just at its end.
  int positionsBefore = count("media position ");
  program.command("play");
  ASSERT_TRUE(reported("media completed", 20s)) << program.errors();
  EXPECT_GT(count("media position "), positionsBefore + 3) << "positions while playing";
  EXPECT_NEAR(double(*last("media position ")), 10000, 100);
  // One from the click on the pause button, one from the end of the clip. The core reports a
  // change of `playing` only, so repeated states add no lines.
  EXPECT_EQ(count("media playing 0"), 2);
}

TEST_F(MediaProgramTest, NetworkImagesShowOnceFetchedAndTheErrorChildOverTheLimit) {
  test_support::LoopbackHttpServer server(std::nullopt);
  std::string small = picture(200, 100, 0x4F8DF7, "png");
  server.setHandler([&](const test_support::ReceivedRequest& r) {
    test_support::CannedReply reply{.headers = {{"Content-Type", "image/png"}}};
    if (r.target == "/small.png") reply.body = small;
    // 100000 bytes against a limit of 65536. The status stays a success, so it is the size that
    // has to bring up the error child.
    if (r.target == "/big.png") reply.body = std::string(100000, 'x');  // over the core's 64 KiB
    // A path that matched neither picture leaves the body empty and gets a 404.
    if (reply.body.empty()) reply.status = 404;
    return reply;
  });

  // While the server holds its replies the placeholder must stay up; without this a fast loopback
  // reply could replace it before the test looks.
  server.hold();
  program.command("image " + server.baseUrl() + "/small.png");
  EXPECT_TRUE(waitUntil([&] { return program.rect("waiting").has_value(); }))
      << "the placeholder shows while the image is on its way";
  server.release();
  EXPECT_TRUE(shows("image", 0x4F8DF7)) << program.errors();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("X-Test"), "image");

  program.command("image " + server.baseUrl() + "/big.png");
  EXPECT_TRUE(waitUntil([&] { return program.rect("broken").has_value(); })) << program.errors();

  program.command("image " + server.baseUrl() + "/small.png");
  EXPECT_TRUE(shows("image", 0x4F8DF7));
  // One request for small.png and one for big.png. The check comes after the picture is on screen,
  // when a third fetch would already have been counted.
  EXPECT_EQ(server.requests().size(), 2u) << "the image shown before came from the cache";
}

}  // namespace
}  // namespace gtk_e2e
