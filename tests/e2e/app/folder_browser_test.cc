// The folder browser in the real program, on the served folder a new home gets: what a shell
// does to the folder shows within the poll's 3 s in list and grid (read back by tesseract), the
// folder's going and coming back, and the menus, keys, band and clipboard driven by xdotool
// and xclip. Screenshots stay in the build tree's gtk_screens folder when a check fails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "core_command_client.h"
#include "program_window_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class FolderBrowserTest : public ProgramWindowTest {
 protected:
  // The session's own throw-away home: the program takes its folders from there.
  FolderBrowserTest() : ProgramWindowTest("folder-browser"), home_(std::getenv("HOME")) {
    std::string pattern = (fs::temp_directory_path() / "fb-program-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::create_directories(dir_ / "commands");
    fs::create_directories(home_ / "Schreibtisch");
    fs::create_directories(configHome());
    std::ofstream(configHome() / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  }
  // The next test meets a new user's home again.
  ~FolderBrowserTest() override {
    stopAll();
    for (const fs::path& made : {root_, home_ / "Schreibtisch", dataHome(), configHome()}) {
      if (!made.empty()) fs::remove_all(made);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  static fs::path fromEnv(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fallback;
  }
  fs::path configHome() const { return fromEnv("XDG_CONFIG_HOME", home_ / ".config"); }
  fs::path dataHome() const { return fromEnv("XDG_DATA_HOME", home_ / ".local/share"); }

  // The program on the folder browser of its served folder.
  void start() {
    commands_.emplace(dir_ / "commands");
    window_ =
        launchCommanded(dir_ / "commands", {"HOME=" + home_.string(),
                                            "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                                            "XDG_DATA_HOME=" + (home_ / ".local/share").string()});
    ASSERT_FALSE(window_.empty());
    run("xdotool windowsize --sync " + window_ + " 1000 760");
    ASSERT_TRUE(waitUntil(
        [&] {
          auto lines = command("width");
          return std::find(lines.begin(), lines.end(), "width 1000") != lines.end();
        },
        10s));
    ASSERT_TRUE(commands_->shows("GOT IT"));
    command("tap notice-got-it");
    ASSERT_TRUE(commands_->shows("GOT IT", false));
    command("go /folder-browser");
    ASSERT_TRUE(waitUntil([&] { return !(root_ = servedFolder()).empty(); }, 20s))
        << readAll(dir_ / "commands/out");
  }

  // The folder the slot's file server made in the home folder.
  fs::path servedFolder() {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(home_, error)) {
      const std::string name = e.path().filename().string();
      if (e.is_directory() && name.find("Orvandel Connect") != std::string::npos) return e.path();
    }
    return {};
  }

  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }
  bool shows(const std::string& text, bool wanted = true) {
    return commands_->shows(text, wanted, 4s);  // the 3 s poll and a frame
  }
  std::optional<Rect> rectOf(const std::string& name) {
    for (const auto& line : command("rect " + name)) {
      Rect r;
      if (std::sscanf(line.c_str(), "rect %d %d %d %d", &r.x, &r.y, &r.width, &r.height) == 4) {
        return r;
      }
    }
    return std::nullopt;
  }
  Rect area() { return windowGeometry(window_); }
  void xdo(const std::string& actions) {
    run("xdotool windowactivate --sync " + window_ + " " + actions);
  }
  // A click in window coordinates; the pointer then leaves so that no tooltip covers the page.
  void clickAt(int x, int y, int button = 1) {
    Rect a = area();
    run("xdotool mousemove " + std::to_string(a.x + x) + " " + std::to_string(a.y + y) +
        " sleep 0.3 click " + std::to_string(button) + " sleep 0.3 mousemove " +
        std::to_string(a.x + a.width + 40) + " " + std::to_string(a.y));
  }
  void clickOn(const std::string& name, int button = 1) {
    auto r = rectOf(name);
    ASSERT_TRUE(r) << name;
    clickAt(r->centerX(), r->centerY(), button);
  }
  // What tesseract reads in the window's rectangle.
  std::string read(const Rect& r, const std::string& name) {
    Rect a = area();
    std::string file = shot(name);
    Screenshot s(file);
    return run("convert " + shellQuoted(file) + " -crop " + std::to_string(r.width) + "x" +
               std::to_string(r.height) + "+" + std::to_string(a.x + r.x) + "+" +
               std::to_string(a.y + r.y) +
               " +repage -colorspace Gray -resize 300% png:- | OMP_THREAD_LIMIT=1 tesseract stdin "
               "stdout --psm 6 2>/dev/null");
  }
  std::string errorLog() {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dataHome())) {
      if (e.path().filename() == "ui-errors.log") all += readAll(e.path());
    }
    return all;
  }
  // The entries' names as tesseract reads them from the listing's area.
  std::string readListing(const std::string& name) {
    Rect a = area();
    auto title = rectOf("fb-view");
    int top = title ? title->y + title->height : 64;
    return read({0, top, a.width, a.height - top}, name);
  }

  fs::path home_;
  fs::path dir_;
  fs::path root_;
  std::string window_;
  std::optional<CoreCommandClient> commands_;
};

TEST_F(FolderBrowserTest, WhatAShellDoesShowsInListAndGridAndTheFolderComesBack) {
  start();
  run("sh -c " + shellQuoted("echo one > " + shellQuoted((root_ / "shellmade.txt").string())));
  EXPECT_TRUE(shows("shellmade.txt")) << "a tile";
  EXPECT_NE(readListing("grid").find("shellmade"), std::string::npos);

  command("tap fb-view");
  run("mv " + shellQuoted((root_ / "shellmade.txt").string()) + " " +
      shellQuoted((root_ / "moved.txt").string()));
  EXPECT_TRUE(shows("moved.txt")) << "a row";
  EXPECT_TRUE(shows("shellmade.txt", false));
  EXPECT_NE(readListing("list").find("moved"), std::string::npos);
  run("rm " + shellQuoted((root_ / "moved.txt").string()));
  EXPECT_TRUE(shows("moved.txt", false));

  run("sh -c " + shellQuoted("echo x > " + shellQuoted((root_ / "kept.txt").string())));
  ASSERT_TRUE(shows("kept.txt"));
  run("rm -rf " + shellQuoted(root_.string()));
  EXPECT_TRUE(shows("Folder is empty"));
  EXPECT_TRUE(waitUntil(
      [&] {
        return errorLog().find("Папка недоступна при перечитывании: " + root_.string()) !=
               std::string::npos;
      },
      10s))
      << errorLog();
  run("mkdir " + shellQuoted(root_.string()) + " && echo y > " +
      shellQuoted((root_ / "back.txt").string()));
  EXPECT_TRUE(shows("back.txt"));
}

TEST_F(FolderBrowserTest, MenusKeysBandAndClipboard) {
  start();
  fs::create_directories(root_ / "to");
  std::ofstream(root_ / "report.pdf") << "new";
  std::ofstream(root_ / "to/report.pdf") << "1";
  std::ofstream(root_ / "to/report (2).pdf") << "2";
  std::ofstream(root_ / "a.txt") << "a";
  command("tap fb-view");
  ASSERT_TRUE(shows("report.pdf"));

  // Rename through the entry's menu at the pointer.
  clickOn("a.txt", 3);
  ASSERT_TRUE(shows("Rename"));
  command("tap Rename");
  xdo("key --clearmodifiers ctrl+a type --delay 20 ' b/c.txt '");
  xdo("key --clearmodifiers Return");
  EXPECT_TRUE(shows("b_c.txt"));
  EXPECT_TRUE(fs::exists(root_ / "b_c.txt"));

  // A band from the empty space below the rows selects exactly the rows it crosses; drawn once
  // the watch's reload after the rename has come and gone.
  std::this_thread::sleep_for(1s);
  auto rename = rectOf("b_c.txt");
  auto report = rectOf("report.pdf");
  ASSERT_TRUE(rename && report);
  Rect a = area();
  const int startY = std::max(rename->y, report->y) + 120;
  const int endY = report->y + report->height / 2;
  std::string band = "xdotool mousemove " + std::to_string(a.x + 500) + " " +
                     std::to_string(a.y + startY) + " sleep 0.2 mousedown 1";
  for (int step = 1; step <= 6; ++step) {
    band += " sleep 0.05 mousemove " + std::to_string(a.x + 500 - 15 * step) + " " +
            std::to_string(a.y + startY + (endY - startY) * step / 6);
  }
  run(band + " sleep 0.2 mouseup 1");
  EXPECT_TRUE(shows("1")) << "the selection bar counts one";
  Screenshot banded(shot("band"));

  // Ctrl+C puts it on the clipboard as a file list.
  xdo("key --clearmodifiers ctrl+c");
  EXPECT_TRUE(shows("Copied: 1"));
  EXPECT_TRUE(waitUntil(
      [&] {
        return run("xclip -o -selection clipboard -t text/uri-list 2>/dev/null")
                   .find("report.pdf") != std::string::npos;
      },
      5s));

  // Copy it into a folder that holds report.pdf and report (2).pdf.
  command("tap Actions");
  command("tap Copy");
  command("tap to");
  command("tap share-pick-confirm");
  EXPECT_TRUE(waitUntil([&] { return fs::exists(root_ / "to/report (3).pdf"); }, 10s));

  // Ctrl+V of a picture from another program writes a file named for the capture.
  run("convert -size 40x30 xc:red " + shellQuoted((dir_ / "red.png").string()));
  run("xclip -selection clipboard -t image/png -i " + shellQuoted((dir_ / "red.png").string()) +
      " >/dev/null 2>&1");
  xdo("key --clearmodifiers ctrl+v");
  EXPECT_TRUE(shows("Pasted: 1"));

  // The desktop link lands in the desktop folder that user-dirs.dirs names, once.
  for (int i = 0; i < 2; ++i) {
    command("tap fb-desktop");
    EXPECT_TRUE(shows("Shortcut created on desktop"));
  }
  EXPECT_EQ(fs::read_symlink(home_ / "Schreibtisch" / root_.filename()), root_);
}

}  // namespace
}  // namespace gtk_e2e
