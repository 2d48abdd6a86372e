/*
 * Tests the decode through real worker threads and this thread's main context. Each test starts an
 * ImageDecode, then iterates the context, since the answer can only arrive while it runs. The
 * cases cover which thread answers, the size that comes out, sources that fail, and a decode
 * destroyed before its answer. Files live in a temporary directory made and removed for each test.
 */
#include "ui/gtk/image_decode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace ui::gtk {
namespace {

using namespace std::chrono_literals;

Bytes png(int width, int height) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(p, 0x4F8DF7FF);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &data, &size, "png", nullptr, nullptr);
  Bytes bytes(data, data + size);
  g_free(data);
  g_object_unref(p);
  return bytes;
}

class ImageDecodeTest : public ::testing::Test {
 protected:
  ImageDecodeTest() {
    // An array and not a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/image-decode-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~ImageDecodeTest() override {
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // Iterates this thread's main context until `done` or a generous limit.
  static bool iterateUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + 10s;
    // Iterates without blocking, so that the time limit is checked even when no event comes.
    while (!done() && std::chrono::steady_clock::now() < end)
      g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  struct Result {
    bool called = false;
    int width = 0, height = 0;
    std::thread::id thread;
  };
  // The callback keeps a reference to `r`, so the Result has to be declared before the ImageDecode
  // and outlive it. A null picture leaves the size at 0 by 0.
  ImageDecode::Done into(Result& r) {
    return [&r](GdkPixbuf* picture) {
      r.called = true;
      r.thread = std::this_thread::get_id();
      if (picture) {
        r.width = gdk_pixbuf_get_width(picture);
        r.height = gdk_pixbuf_get_height(picture);
      }
    };
  }

  std::string dir;
};

TEST_F(ImageDecodeTest, ReadsAndDecodesOffThisThreadAndAnswersOnIt) {
  // A reader blocked on a pipe that only this thread fills: were the decode on this thread,
  // nothing could ever write to the pipe.
  std::string fifo = dir + "/picture.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Result result;
  ImageDecode decode({.path = fifo}, into(result));
  EXPECT_FALSE(result.called);

  int fd = -1;
  ASSERT_TRUE(iterateUntil([&] {
    if (fd < 0) fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader has it
    return fd >= 0;
  }));
  // Back to blocking mode: the write then waits for the reader when the pipe is full, instead of
  // coming back short.
  fcntl(fd, F_SETFL, 0);
  Bytes bytes = png(64, 32);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // The reader collects data until the end of the file, which it sees only once this end is
  // closed.
  close(fd);

  ASSERT_TRUE(iterateUntil([&] { return result.called; }));
  EXPECT_EQ(result.thread, std::this_thread::get_id());
  EXPECT_EQ(result.width, 64);
  EXPECT_EQ(result.height, 32);
}

TEST_F(ImageDecodeTest, DecodesBytesAndFilesToTheirWidthOrFails) {
  std::string file = dir + "/wide.png";
  Bytes wide = png(400, 100);
  g_file_set_contents(file.c_str(), reinterpret_cast<const char*>(wide.data()), gssize(wide.size()),
                      nullptr);
  struct Case {
    const char* name;
    ImageSource source;
    std::optional<std::pair<int, int>> size;  // none: cannot be decoded
  };
  auto shared = [](Bytes b) { return std::make_shared<const Bytes>(std::move(b)); };
  const Case cases[] = {
      {"bytes", {.bytes = shared(wide)}, {{400, 100}}},
      {"bytes to a decode width", {.bytes = shared(wide), .decodeWidth = 100}, {{100, 25}}},
      {"narrower than the decode width",
       {.bytes = shared(png(20, 10)), .decodeWidth = 100},
       {{20, 10}}},
      {"file to a decode width", {.path = file, .decodeWidth = 200}, {{200, 50}}},
      {"not an image", {.bytes = shared(Bytes{'n', 'o', 'p', 'e'})}, std::nullopt},
      {"empty bytes", {.bytes = shared({})}, std::nullopt},
      {"no such file", {.path = dir + "/missing.png"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result;
    ImageDecode decode(c.source, into(result));
    ASSERT_TRUE(iterateUntil([&] { return result.called; }));
    // A case that cannot be decoded still has to answer; its null picture leaves both sides at 0.
    EXPECT_EQ(result.width, c.size ? c.size->first : 0);
    EXPECT_EQ(result.height, c.size ? c.size->second : 0);
  }
}

TEST_F(ImageDecodeTest, ADecodeDroppedBeforeItEndsNeverAnswers) {
  bool called = false;
  auto held = std::make_shared<int>();
  std::weak_ptr<int> finished = held;  // goes when the decode has come back and let go
  {
    // The callback holds the only strong reference to `held`, so `finished` expires just when the
    // callback itself is destroyed. The scope ends without iterating the context, so the decode is
    // always dropped before it could answer.
    ImageDecode decode({.bytes = std::make_shared<const Bytes>(png(800, 800))},
                       [&called, held = std::move(held)](GdkPixbuf*) { called = true; });
  }
  ASSERT_TRUE(iterateUntil([&] { return finished.expired(); }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ui::gtk
