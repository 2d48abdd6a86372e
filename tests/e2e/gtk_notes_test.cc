// The clipboard's notes side as a user meets it: under a virtual display, another
// application (xclip) offers files, a picture, a web page and text in turn, and each lands in
// "#notes" under its capture name; files the core copies are seen by xclip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "gtk_harness.h"

namespace gtk_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A raw string, so the backslashes reach the regex as written. It covers the date and time only;
// each use adds the rest of the name, because `regex_match` has to match all of it.
const std::string kStamp = R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With the error code, a folder that doesn't exist gives an empty list instead of an exception.
// Directory order is unspecified, hence the sort.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class NotesProgramTest : public ::testing::Test {
 protected:
  // The started line is enough here: these tests work through commands and files and never look
  // for a place on the screen.
  void SetUp() override { ASSERT_TRUE(program.waitForLine("core started")) << program.errors(); }

  // xclip reads the file in full before it goes to the background, so the next offer can reuse the
  // name. Each offer takes the selection over from the one before.
  void offer(const std::string& type, const std::string& bytes) {
    std::string file = program.dir() + "/offered";
    std::ofstream(file, std::ios::binary) << bytes;
    run("xclip -selection clipboard -t " + type + " -i '" + file + "' >/dev/null 2>&1");
  }

  // Saves the clipboard into a fresh root; the one file written there.
  fs::path saved(const std::string& format) {
    // Numbered roots ("root1", "root2") keep earlier saves out of the folder, so the one name
    // found there belongs to this save.
    fs::path root = fs::path(program.dir()) / ("root" + std::to_string(++roots_));
    // An earlier "saved 1" may already be in the report, so a rise in the count marks this save. A
    // failed save writes "failed save: ..." instead, doesn't count, and runs into the time limit.
    int before = savedLines();
    program.command("save " + format + " " + root.string());
    EXPECT_TRUE(waitUntil([&] { return savedLines() > before; }, 20s)) << program.errors();
    EXPECT_EQ(program.reportLines().back(), "saved 1");
    auto names = namesIn(root / "#notes");
    EXPECT_EQ(names.size(), 1u);
    // The checks above don't stop the helper, so an empty folder must be caught before the first
    // name is taken.
    return names.empty() ? fs::path() : root / "#notes" / names[0];
  }

  // Matches at the start of the line, so "first saved 1" from save-two isn't counted.
  int savedLines() {
    auto lines = program.reportLines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("saved "); }));
  }

  Program program{{}, {}, GTK_NOTES_PROGRAM};
  int roots_ = 0;
};

TEST_F(NotesProgramTest, EachKindOfClipboardLandsInNotesUnderItsName) {
  // The space in the name is offered as %20 and must be decoded to find the file. A copied file
  // keeps its own name and gets no time stamp.
  fs::path copied = fs::path(program.dir()) / "report one.pdf";
  std::ofstream(copied) << "%PDF-1.4 copied";
  offer("text/uri-list", "file://" + program.dir() + "/report%20one.pdf\r\n");
  fs::path file = saved("jpg");
  EXPECT_EQ(file.filename(), "report one.pdf");
  EXPECT_EQ(readFile(file), "%PDF-1.4 copied");

  std::string png = run("convert -size 30x20 xc:'#E53935' png:- 2>/dev/null");
  // An empty result means the picture could not be made; stopping here keeps that apart from a
  // failing clipboard.
  ASSERT_FALSE(png.empty());
  offer("image/png", png);
  // One offer serves both rounds: saving doesn't use up the clipboard, and the requested format
  // decides the extension.
  for (const char* format : {"png", "jpg"}) {
    file = saved(format);
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(kStamp + "\\." + format)))
        << file;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_TRUE(image) << file;
    EXPECT_EQ(gdk_pixbuf_get_width(image), 30);
    g_object_unref(image);
  }

  offer("text/html",
        "Version:0.9\r\nStartHTML:0000000105\r\nSourceURL:https://example.org/q1\r\n"
        "<html><head><title>Report: Q1/Q2 &amp; more</title></head><body>Hi</body></html>");
  file = saved("jpg");
  // The name comes from the page's title: "&amp;" is decoded to "&", while the colon and the slash
  // don't survive, so "Report: Q1/Q2" becomes "Report Q1 Q2".
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(kStamp + " - Report Q1 Q2 & more\\.mht")))
      << file;
  std::string archive = readFile(file);
  // The address from SourceURL becomes the Content-Location header. The HTML follows right after
  // the blank line, so the clipboard's own header lines are not part of the saved page.
  EXPECT_NE(archive.find("Content-Location: https://example.org/q1\n\n<html><head>"),
            std::string::npos)
      << archive;

  offer("text/plain", "  https://www.example.org/page?x=1 \n");
  file = saved("jpg");
  EXPECT_TRUE(
      std::regex_match(file.filename().string(), std::regex(kStamp + " - example\\.org\\.url")))
      << file;
  EXPECT_EQ(readFile(file), "[InternetShortcut]\r\nURL=https://www.example.org/page?x=1\r\n");
}

TEST_F(NotesProgramTest, CopiedFilesReachOtherAppsAndQueuedPastesRunInOrder) {
  std::string a = program.dir() + "/a b.txt", b = program.dir() + "/c.txt";
  program.command("copy-files " + program.dir() + "/c.txt " + program.dir() + "/d.txt");
  ASSERT_TRUE(program.waitForLine("copied files")) << program.errors();
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o 2>/dev/null"),
            "file://" + program.dir() + "/c.txt\r\nfile://" + program.dir() + "/d.txt\r\n");

  offer("text/plain", "queued note");
  fs::path root = fs::path(program.dir()) / "queued";
  // The core starts both saves before it awaits either, so they overlap unless something queues
  // them.
  program.command("save-two " + root.string());
  ASSERT_TRUE(program.waitForLine("second saved 1", 20s)) << program.errors();
  auto lines = program.reportLines();
  auto first = std::find(lines.begin(), lines.end(), "first saved 1");
  auto second = std::find(lines.begin(), lines.end(), "second saved 1");
  // If the first line is missing, `first` is the end of the list and the comparison fails too, so
  // this checks presence as well as order.
  EXPECT_LT(first, second);
  auto names = namesIn(root / "#notes");
  // Both pastes hold the same text and may fall into the same second. Two names show that neither
  // overwrote the other.
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) EXPECT_EQ(readFile(root / "#notes" / name), "queued note");
}

}  // namespace
}  // namespace gtk_e2e
