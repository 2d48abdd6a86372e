/*
 * Checks the naming and text rules directly by tables, and whole clipboard reads through a fake
 * platform. A test puts the answers in board_ by method name; one handler gives them out and notes
 * each request in reads_, which shows what was asked and in which order. Tasks are started and the
 * loop is then run until their futures complete. The notes test goes further and saves into real
 * folders, to show that one paste waits for another.
 */
#include "app/core/util/clipboard_to_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/core/util/notes_from_clipboard.h"
#include "app/test_support/temp_dir.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The moment of options()'s clock, 1741338302 seconds, as written in UTC; it holds only together
// with the zone set in SetUp.
const std::string kStamp = "2025-03-07_09-05-02";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string picture(const char* type) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 6);
  // A new pixbuf's memory is not cleared, so it is filled to give the picture defined content.
  gdk_pixbuf_fill(p, 0x3366CCFF);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &data, &size, type, nullptr, nullptr);
  // The bytes are copied by size, as they may contain zeros, before the buffer is freed.
  std::string bytes(data, size);
  g_free(data);
  g_object_unref(p);
  return bytes;
}

// The edge cases are those where a later step undoes an earlier result: "..." is text at first but
// nothing once its dots are gone, and 119 letters with " y" are cut to 120 characters, whose last
// is a blank that goes too. Of 130 letters exactly 120 stay.
TEST(ClipboardNames, SanitizedNames) {
  const struct {
    std::optional<std::string> text;
    std::optional<std::string> name;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"  ", std::nullopt},
      {"Report: Q1/Q2 & more", "Report Q1 Q2 & more"},
      {"a\r\n\tb   c", "a b c"},
      {"trailing dots...", "trailing dots"},
      {"...", std::nullopt},
      {"a*b?c\"d<e>f|g\\h", "a b c d e f g h"},
      {std::string(119, 'x') + " y", std::string(119, 'x')},
      {std::string(130, 'x'), std::string(120, 'x')},
  };
  for (const auto& c : cases) {
    auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(sanitizeName(text), c.name) << c.text.value_or("(none)");
  }
}

TEST(ClipboardNames, TitlesLinksAndClipboardHeaders) {
  // The blank title gives way to the h1, whose inner tag leaves a single blank. In the last case
  // the decoded "<b>" and double quotes lose their signs as characters unfit for a name, while
  // single quotes stay.
  const struct {
    const char* html;
    std::optional<std::string> title;
  } titles[] = {
      {"<title>Report: Q1/Q2 &amp; more</title>", "Report Q1 Q2 & more"},
      {"<TITLE lang=en>\n  Two\nlines </TITLE>", "Two lines"},
      {"<title> </title><h1 class=x>Head <b>line</b></h1>", "Head line"},
      {"<p>no title</p>", std::nullopt},
      {"<title>&lt;b&gt; &quot;q&quot; &#39;s&#39;&nbsp;x</title>", "b q 's' x"},
  };
  for (const auto& c : titles) EXPECT_EQ(titleFromHtml(c.html), c.title) << c.html;

  // The refused ones fail for different reasons: a blank, a second line, another scheme, an empty
  // host, or no scheme at all.
  const struct {
    const char* text;
    bool url;
  } links[] = {
      {"https://www.example.org/a?b", true},
      {"http://h", true},
      {"https://a b", false},
      {"https://a\nhttps://b", false},
      {"ftp://h/f", false},
      {"https://", false},
      {"example.org", false},
      {"mailto:a@b", false},
  };
  for (const auto& c : links) EXPECT_EQ(looksUrl(c.text), c.url) << c.text;

  // The third header has a "<" inside its source address, which must not be taken for the start of
  // the page. Without a doctype or html tag the first "<" counts, and text with no markup comes
  // back whole.
  const struct {
    const char* text;
    const char* html;
  } headers[] = {
      {"<p>plain</p>", "<p>plain</p>"},
      {"Version:0.9\r\nStartHTML:1\r\n<!DOCTYPE html><html>x</html>",
       "<!DOCTYPE html><html>x</html>"},
      {"Version:0.9\r\nSourceURL:https://h/<b>\r\n<HTML><b>x</b></HTML>", "<HTML><b>x</b></HTML>"},
      {"Version:0.9\r\nStart:1\r\n<b>x</b>", "<b>x</b>"},
      {"Version:0.9 and nothing", "Version:0.9 and nothing"},
  };
  for (const auto& c : headers) EXPECT_EQ(stripCfHtmlHeader(c.text), c.html) << c.text;
}

// Plays the system clipboard for the tests: what board_ holds under a method's name is the answer
// to that method, and a method without an entry answers with an empty value, as if the clipboard
// had nothing of that kind.
class ClipboardToFileTest : public ::testing::Test {
 protected:
  ClipboardToFileTest() {
    platform_.serve(ui::kClipboardChannel);
    for (const char* method : {"getFiles", "getImage", "getHtml", "getText"}) {
      // The method's name is captured by value because the handler runs long after the loop
      // variable is gone.
      EXPECT_CALL(platform_.method(ui::kClipboardChannel, method), Call)
          .WillRepeatedly([this, method](const ui::Value&) {
            // Noted before the answer is made, so reads that fail are counted too.
            reads_.push_back(method);
            // The hook runs at the moment of the request, which lets a test look at the disk as it
            // is just then.
            if (onRead_) onRead_();
            const ui::Value& value = board_[method];
            // The text "fail" is the sign for a platform error, so no test can use it as real
            // clipboard content.
            if (value.isString() && value.asString() == "fail")
              throw ui::PlatformException("clipboard", "cannot read");
            return value;
          });
    }
  }

  ClipboardReadOptions options() {
    return {.clock = [] { return std::chrono::system_clock::from_time_t(1741338302); }};
  }

  std::vector<ClipboardEntry> read(std::string image = "jpg", std::string text = "txt") {
    auto future = ui::start(readClipboardEntries(*clipboard_, image, text, options()));
    // The loop must run until the read is complete before its result is taken; a failure of the
    // read is thrown from that last step.
    EXPECT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  // File names use local time, so the zone is fixed and tzset makes the C library take it up.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // The order of these members matters: the platform is built on the loop and the clipboard on the
  // platform's messenger, and they are destroyed the other way round.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  ui::FakePlatform platform_{loop_};
  std::shared_ptr<ui::Clipboard> clipboard_ =
      std::make_shared<ui::Clipboard>(platform_.messenger());
  std::map<std::string, ui::Value> board_;
  std::vector<std::string> reads_;
  std::function<void()> onRead_;
  testing::TempDir dir_{"clipboard"};
};

TEST_F(ClipboardToFileTest, FilesWinAndFoldersAreDropped) {
  std::ofstream(dir_ / "a.txt") << "a";
  fs::create_directory(dir_ / "folder");
  board_["getFiles"] =
      ui::List{(dir_ / "folder").string(), (dir_ / "a.txt").string(), (dir_ / "missing").string()};
  board_["getText"] = "text too";
  auto entries = read();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].sourcePath, (dir_ / "a.txt").string());
  // Once a file is found, the other kinds are not even asked for.
  EXPECT_EQ(reads_, std::vector<std::string>{"getFiles"});

  // A folder alone gives no entry, so the read goes on down to the text.
  board_["getFiles"] = ui::List{(dir_ / "folder").string()};
  entries = read();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, kStamp + ".txt");
  EXPECT_EQ(entries[0].bytes, "text too");
}

TEST_F(ClipboardToFileTest, PicturesByTheChosenFormat) {
  // The beginning of the result shows its real encoding, apart from its name. A format other than
  // "png" means JPEG, even an unknown one; bytes that are no picture come through unchanged as
  // ".png", although "jpg" was asked for.
  const struct {
    std::string offered;
    const char* format;
    const char* name;
    std::string magic;
  } cases[] = {
      {picture("png"), "png", ".png", "\x89PNG"},
      {picture("png"), "jpg", ".jpg", "\xFF\xD8\xFF"},
      {picture("bmp"), "anything", ".jpg", "\xFF\xD8\xFF"},
      {"not a picture", "jpg", ".png", "not a picture"},
  };
  // A page is offered as well, so the single entry also proves that the picture goes first.
  board_["getHtml"] = "<p>html too</p>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" from ") + c.format);
    board_["getImage"] = ui::Bytes(c.offered.begin(), c.offered.end());
    auto entries = read(c.format);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, kStamp + c.name);
    EXPECT_TRUE(entries[0].bytes.starts_with(c.magic));
  }
}

TEST_F(ClipboardToFileTest, PagesBecomeArchivesNamedByTheirTitle) {
  const struct {
    const char* html;
    std::string name;
  } cases[] = {
      {"<title>Report: Q1/Q2 &amp; more</title><p>x</p>", kStamp + " - Report Q1 Q2 & more.mht"},
      {"<p>no title</p>", kStamp + ".mht"},
  };
  for (const auto& c : cases) {
    board_["getHtml"] = c.html;
    auto entries = read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.name);
    // The expected archive comes from writeMht itself, so this checks the page, address and
    // pictures handed to it, not the archive's format.
    EXPECT_EQ(entries[0].bytes, writeMht(c.html, std::nullopt, {}));
  }
  // The address has to come from the header, while the header itself must not show up in the page.
  board_["getHtml"] = "Version:0.9\r\nSourceURL:https://example.org/p\r\n<html><b>x</b></html>";
  auto entries = read();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].bytes, writeMht("<html><b>x</b></html>", "https://example.org/p", {}));
}

TEST_F(ClipboardToFileTest, TextBecomesAShortcutOrANote) {
  const struct {
    const char* text;
    const char* format;
    std::string name;
    std::string bytes;
  } cases[] = {
      {"  https://www.example.org/a?b=c \n", "txt", kStamp + " - example.org.url",
       "[InternetShortcut]\r\nURL=https://www.example.org/a?b=c\r\n"},
      {"http://[::1]:8080/", "txt", kStamp + " - 1.url",
       "[InternetShortcut]\r\nURL=http://[::1]:8080/\r\n"},
      {"see https://example.org", "md", kStamp + ".md", "see https://example.org"},
      {"\n\n https://a.org\nhttps://b.org \n", "txt", kStamp + ".txt",
       "https://a.org\nhttps://b.org"},
  };
  for (const auto& c : cases) {
    board_["getText"] = c.text;
    auto entries = read("jpg", c.format);
    ASSERT_EQ(entries.size(), 1u) << c.text;
    EXPECT_EQ(entries[0].name, c.name);
    EXPECT_EQ(entries[0].bytes, c.bytes);
  }
}

TEST_F(ClipboardToFileTest, ReadFailuresGoOnAndOnlyTheTextOneReachesTheCaller) {
  board_["getFiles"] = "fail";
  board_["getImage"] = "fail";
  board_["getHtml"] = "fail";
  // Text of nothing but blanks counts as none, so the result is empty rather than an empty note.
  board_["getText"] = " \n ";
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(reads_, (std::vector<std::string>{"getFiles", "getImage", "getHtml", "getText"}));

  board_["getText"] = "fail";
  auto future = ui::start(readClipboardEntries(*clipboard_, "jpg", "txt", options()));
  // Only completion is awaited here; the failure stays in the future until the result is taken.
  ASSERT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }));
  EXPECT_THROW(future.await_resume(), ui::PlatformException);
}

TEST_F(ClipboardToFileTest, NotesTakeFreeNamesAndPastesRunInOrder) {
  std::ofstream(dir_ / "photo.jpg") << "jpeg";
  board_["getFiles"] = ui::List{(dir_ / "photo.jpg").string()};
  fs::path root = dir_ / "served" / "root";
  std::vector<bool> sawFirstFile;
  // Records at each clipboard read whether the first paste's file is there yet. False and then
  // true means that the second paste did not read until the first had written.
  onRead_ = [&] { sawFirstFile.push_back(fs::exists(root / "#notes" / "photo.jpg")); };
  // The three pastes are started before the loop runs again, so their order comes from the queue
  // and not from the test.
  auto first = ui::start(saveClipboardToNotes(clipboard_, root, "jpg", "txt"));
  auto second = ui::start(saveClipboardToNotes(clipboard_, root, "jpg", "txt"));
  auto none = ui::start(saveClipboardToNotes(clipboard_, "", "jpg", "txt"));
  ASSERT_TRUE(loop_.runUntil([&] { return none.isCompleted(); }));
  EXPECT_EQ(first.await_resume(), 1);
  EXPECT_EQ(second.await_resume(), 1);
  EXPECT_EQ(none.await_resume(), 0);
  EXPECT_EQ(slurp(root / "#notes" / "photo.jpg"), "jpeg");
  EXPECT_EQ(slurp(root / "#notes" / "photo (2).jpg"), "jpeg");
  // Two reads for three pastes: the one without a root ends with 0 and does not ask the clipboard.
  EXPECT_THAT(reads_, ElementsAre("getFiles", "getFiles"));
  EXPECT_THAT(sawFirstFile, ElementsAre(false, true)) << "the second read after the first write";
  // The hook refers to this test's locals and would go on adding to the list during the reads
  // below.
  onRead_ = nullptr;

  // A failing paste fails only its caller; a folder where the file would go takes no write.
  board_["getFiles"] = ui::List{};
  board_["getText"] = "fail";
  // This paste fails in the same queue that the next one uses; the later success shows that a
  // failure does not block the queue.
  auto failing = ui::start(saveClipboardToNotes(clipboard_, root, "jpg", "txt"));
  ASSERT_TRUE(loop_.runUntil([&] { return failing.isCompleted(); }));
  board_["getText"] = "note";
  // A folder holds the very name the note would get, so the note has to move on to " (2)", set
  // before the extension.
  fs::create_directory(root / "#notes" / (kStamp + ".txt"));
  // The fixed clock is needed here because a note is named by the time, whereas the copied photo
  // kept its own name.
  auto after =
      ui::start(saveClipboardToNotes(clipboard_, root, "jpg", "txt", {.clock = options().clock}));
  ASSERT_TRUE(loop_.runUntil([&] { return after.isCompleted(); }));
  EXPECT_THROW(failing.await_resume(), ui::PlatformException);
  EXPECT_EQ(after.await_resume(), 1);
  EXPECT_EQ(slurp(root / "#notes" / (kStamp + " (2).txt")), "note");
}

TEST_F(ClipboardToFileTest, FilesGoOnTheClipboardAndAFailureIsIgnored) {
  // Exactly two calls are expected, one that succeeds and one that throws; a third would fail the
  // test, so the empty list below must not reach the platform.
  EXPECT_CALL(platform_.method(ui::kClipboardChannel, "setFiles"), Call)
      .WillOnce([](const ui::Value&) { return ui::Value(); })
      .WillOnce([](const ui::Value&) -> ui::Value { throw ui::PlatformException("clipboard"); });
  for (int i = 0; i < 2; ++i) {
    auto done = ui::start(copyFilesToClipboard(*clipboard_, {"/a b/c.txt", "/d.txt"}));
    ASSERT_TRUE(loop_.runUntil([&] { return done.isCompleted(); }));
    // Would throw here if the platform's failure were passed on.
    done.await_resume();
  }
  auto nothing = ui::start(copyFilesToClipboard(*clipboard_, {}));
  ASSERT_TRUE(loop_.runUntil([&] { return nothing.isCompleted(); }));
  // The call that failed is recorded as well, so two are found; the first shows how the paths are
  // packed for the platform.
  std::vector<ui::Value> written;
  for (const auto& call : platform_.calls()) {
    if (call.method == "setFiles") written.push_back(call.args);
  }
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], ui::Value(ui::Map{{"paths", ui::List{"/a b/c.txt", "/d.txt"}}}));
}

}  // namespace
}  // namespace app
