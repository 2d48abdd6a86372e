// The own server page in the real program at a narrow window, in English and in Russian: the
// screenshots of the whole page, scrolled through and read by tesseract, show the page's texts
// whole. The screenshots stay in the build tree's gtk_screens folder when a check fails.

#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <cctype>
#include <memory>
#include <thread>

#include "core_command_client.h"
#include "platform/json/json_parse.h"
#include "program_window_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kNarrowWidth = 360;

// Titles, states and every button and row label of the page with both servers' groups open;
// not the text button "Set address" (primary on light, which the green channel loses), the
// disabled "QR code" button, whose grey Russian label the reader takes for other letters, nor
// "Tunnel MTU", whose "M" it loses in Russian.
const char* const kShownKeys[] = {
    "myServerTitle",        "myServerClientTitle", "myServerVlessSection", "myServerWgSection",
    "myServerStateStopped", "myServerStart",       "myServerAccessTitle",  "myServerRecheck",
    "myServerLinkTitle",    "myServerCopy",        "myServerConnect",      "myServerAddLink",
    "myServerAddManual",    "myServerWgAddDevice", "myServerWgDevices",    "myServerWgNoDevices",
    "myServerWgTwoWay",     "myServerWgSubnet",    "myServerRegenKeys",    "myServerAllowLan",
    "myServerPort"};

// Lower case, one blank between words, no punctuation, so that line breaks and the reader's
// marks do not count.
std::string plain(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c >= 0x80) {
      // Cyrillic capitals (Ѐ–Я, two bytes) become small letters; other letters stay.
      if (c == 0xD0 && i + 1 < text.size()) {
        unsigned char d = text[i + 1];
        unsigned code = ((c & 0x1F) << 6) | (d & 0x3F);
        if (code >= 0x410 && code <= 0x42F) code += 0x20;
        if (code >= 0x400 && code <= 0x40F) code += 0x50;
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
        ++i;
        continue;
      }
      out += char(c);
    } else if (std::isalnum(c)) {
      out += char(std::tolower(c));
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Letters that look alike in both scripts count as one: the reader mixes them up.
  static const std::pair<const char*, const char*> kAlike[] = {
      {"а", "a"}, {"в", "b"}, {"е", "e"}, {"к", "k"}, {"м", "m"}, {"н", "h"}, {"о", "o"},
      {"р", "p"}, {"с", "c"}, {"т", "t"}, {"у", "y"}, {"u", "y"}, {"х", "x"}};
  for (const auto& [cyrillic, latin] : kAlike) {
    for (auto at = out.find(cyrillic); at != std::string::npos; at = out.find(cyrillic, at)) {
      out.replace(at, std::string(cyrillic).size(), latin);
    }
  }
  return out;
}

std::string catalogueText(const std::string& language, const char* key) {
  boost::json::error_code error;
  const auto json =
      platform::parseJson(readAll(std::string(MESSAGES_DIR) + "/" + language + ".json"), error);
  return error ? "" : std::string(json.at(key).as_string());
}

class MyServerScreenshotsTest : public ProgramWindowTest {
 protected:
  MyServerScreenshotsTest() : ProgramWindowTest("my-server") {
    // A name of its own: the program runs in a PID namespace of its own, where every test
    // program has the same number.
    std::string pattern = (fs::temp_directory_path() / "my-server-shots-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support_);
  }
  ~MyServerScreenshotsTest() override {
    stopAll();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // The page with both servers' groups open, scrolled through at the narrow width; what
  // tesseract reads of all of it.
  std::string readPage(const std::string& language, const std::string& locale,
                       const std::string& ocrLanguage) {
    fs::remove(dir_ / "commands");
    fs::remove(dir_ / "report");
    // Each start opens the page as a first visit: both groups closed.
    std::ofstream(support_ / "settings.json") << R"({"skelvan.app.data_notice_seen.v1":true})";
    pid_t pid =
        launch({"LANGUAGE=" + language, "LANG=" + locale, "SKELVAN_TEST_COMMANDS=" + dir_.string()},
               output_);
    EXPECT_GT(pid, 0);
    std::string window;
    EXPECT_TRUE(waitUntil([&] { return !(window = findWindow()).empty(); }, 30s))
        << readAll(output_);
    if (window.empty()) return "";
    run("xdotool windowsize --sync " + window + " " + std::to_string(kNarrowWidth) + " 900");
    EXPECT_TRUE(waitUntil([&] { return windowGeometry(window).width == kNarrowWidth; }, 10s));
    CoreCommandClient core(dir_);
    core.command("go /my-server");
    EXPECT_TRUE(core.shows(catalogueText(language, "myServerWgSection")));
    std::this_thread::sleep_for(1s);  // the page has come in
    core.command("tap " + catalogueText(language, "myServerVlessSection"));
    core.command("tap " + catalogueText(language, "myServerWgSection"));
    EXPECT_TRUE(core.shows(catalogueText(language, "myServerWgAddDevice")));

    const Rect area = windowGeometry(window);
    run("xdotool mousemove " + std::to_string(area.centerX()) + " " +
        std::to_string(area.centerY()));
    std::string read;
    std::unique_ptr<Screenshot> previous;
    for (int page = 0; page < 12; ++page) {
      std::this_thread::sleep_for(1s);
      const std::string file = shot(language + "-" + std::to_string(page));
      auto screen = std::make_unique<Screenshot>(file);
      if (previous && screen->difference(*previous, area) == 0) break;  // the end of the page
      const std::string cut = (dir_ / "window.png").string();
      run("convert " + file + " -crop " + std::to_string(area.width) + "x" +
          std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
          std::to_string(area.y) + " +repage " + cut);
      // The green channel, doubled: dark text stands out on the light cards and on the
      // primary-coloured buttons alike.
      const std::string large = (dir_ / "ocr.png").string();
      run("convert " + cut + " -channel G -separate -resize 200% " + large);
      read += run("tesseract " + large + " - -l " + ocrLanguage + " 2>/dev/null") + "\n";
      previous = std::move(screen);
      run("xdotool click --repeat 6 5");
    }
    stopAll();
    return plain(read);
  }

  fs::path dir_;
  fs::path support_;
};

TEST_F(MyServerScreenshotsTest, TheWholePageReadsInEnglishAndRussianAtANarrowWindow) {
  for (const auto& [language, locale, ocr] :
       {std::tuple{"en", "en_US.UTF-8", "eng"}, std::tuple{"ru", "ru_RU.UTF-8", "rus+eng"}}) {
    SCOPED_TRACE(language);
    const std::string read = readPage(language, locale, ocr);
    ASSERT_FALSE(read.empty());
    for (const char* key : kShownKeys) {
      const std::string wanted = plain(catalogueText(language, key));
      ASSERT_FALSE(wanted.empty()) << key;
      EXPECT_NE(read.find(wanted), std::string::npos) << key << ": " << wanted;
    }
  }
}

}  // namespace
}  // namespace gtk_e2e
