// The desktop program with the test core, as a user meets it: under a virtual display with a
// window manager and a private session bus.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "gtk_harness.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kPrimary = 0x006C46;  // the default theme's primary colour
// The core screen's icon has this colour, and so do the floating buttons once they turn red.
constexpr unsigned kIconRed = 0xE53935;

class ProgramTest : public ::testing::Test {
 protected:
  // One window manager serves the whole suite. Minimizing, closing and activating a window are
  // requests to it, so it has to outlive each test's programs, which are local to the test bodies.
  static void SetUpTestSuite() { wm_ = new WindowManager; }
  static void TearDownTestSuite() { delete wm_; }

  // Starts the program and waits for its window and the core's first layout.
  std::string start(Program& program) {
    // These are EXPECTs because gtest's ASSERTs return without a value and can't stand in a
    // function that returns a string. A missing window gives an empty id, so callers assert on
    // that before they go on.
    EXPECT_TRUE(program.waitForLine("core started")) << program.errors();
    EXPECT_TRUE(waitUntil([&] { return program.rect("list").has_value(); })) << program.errors();
    std::string id;
    EXPECT_TRUE(waitUntil([&] { return !(id = findWindow()).empty(); })) << program.errors();
    return id;
  }

  // Reads both the window's position and the core's report anew, so the result is right for the
  // moment of the call only. Take it again after anything that moves the layout.
  Rect screenRect(const std::string& window, Program& program, const std::string& name) {
    auto r = program.rect(name);
    EXPECT_TRUE(r) << name;
    return onScreen(windowGeometry(window), r.value_or(Rect{}));
  }

  static Rect geometryOf(const std::string& window) { return windowGeometry(window); }
  static std::string shot(const std::string& name) {
    return std::string(GTK_SCREENSHOTS) + "/" + name + ".png";
  }

  // Takes a new screenshot at each call. Less than a third of the area is enough, as the colour
  // need not fill the button's whole square.
  static bool isRed(const Rect& button) {
    return Screenshot(shot("overlay")).share(button, kIconRed) > 0.3;
  }
  // The colour changes only after the core has answered the toggle, so a single look right after
  // the click could come too early.
  static bool turnsRed(const Rect& button) {
    return waitUntil([&] { return isRed(button); }, 5s);
  }

  static WindowManager* wm_;
};

WindowManager* ProgramTest::wm_ = nullptr;

TEST_F(ProgramTest, ShowsTheCoreScreenAtItsFirstFrame) {
  Program program;
  std::string window = start(program);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(viewable(window));
  Rect geometry = windowGeometry(window);
  EXPECT_EQ(geometry.width, 1280);
  EXPECT_EQ(geometry.height, 720);

  // Kept for the whole test: it is also the undarkened picture the dialog's screenshot is compared
  // with.
  Screenshot page(shot("page"));
  ASSERT_TRUE(page.valid());
  // The filled button in the theme's primary colour, the icon in its own red, a list of rows.
  EXPECT_GT(page.share(screenRect(window, program, "button"), kPrimary), 0.4);
  EXPECT_GT(page.share(screenRect(window, program, "icon"), kIconRed), 0.2);
  Rect list = screenRect(window, program, "list");
  EXPECT_GT(list.width, 500);
  EXPECT_GT(list.height, 500);
  EXPECT_GT(page.share(list, 0x000000, 100), 0.002) << "the rows show their icons and texts";
  EXPECT_GT(screenRect(window, program, "switch").width, 30);

  Rect open = screenRect(window, program, "open");
  click(open.centerX(), open.centerY());
  ASSERT_TRUE(program.waitForLine("dialog open"));
  ASSERT_TRUE(waitUntil([&] { return program.rect("dialog").has_value(); })) << program.errors();
  // The rectangle tells that the dialog is laid out, not that its pixels are on the screen, so the
  // picture gets a moment to settle.
  std::this_thread::sleep_for(300ms);
  Screenshot dialog(shot("dialog"));
  // The barrier darkens the page around the dialog.
  EXPECT_GT(page.difference(dialog, screenRect(window, program, "button")), 0.5);
  Rect close = screenRect(window, program, "close");
  click(close.centerX(), close.centerY());
  EXPECT_TRUE(program.waitForLine("dialog closed"));
}

TEST_F(ProgramTest, ClicksAndTypingReachTheCoreAndChangeWhatIsShown) {
  Program program;
  std::string window = start(program);
  ASSERT_FALSE(window.empty());

  Rect button = screenRect(window, program, "button");
  // Must come before the first click; the label, the switch and the field are all compared with
  // this picture.
  Screenshot before(shot("before-input"));
  click(button.centerX(), button.centerY());
  EXPECT_TRUE(program.waitForLine("tap 1")) << program.errors();

  Rect toggle = screenRect(window, program, "switch");
  // Even an unset switch may show some of this colour, so its share now is the base and the check
  // below asks for 0.1 more.
  double offBefore = before.share(toggle, kPrimary);
  click(toggle.centerX(), toggle.centerY());
  EXPECT_TRUE(program.waitForLine("switch on"));

  Rect field = screenRect(window, program, "field");
  // "typed" is the place whose width follows the typed text. Its width before typing is kept, so
  // that growth shows the text came back into the layout and not just into the report.
  int typedWidth = program.rect("typed")->width;
  // The click gives the field the focus; xdotool then sends its keys to whatever holds it.
  click(field.centerX(), field.centerY());
  run("xdotool type --delay 40 hello");
  EXPECT_TRUE(program.waitForLine("text hello")) << program.errors();
  EXPECT_TRUE(waitUntil([&] { return program.rect("typed")->width > typedWidth; }));
  std::this_thread::sleep_for(300ms);

  Screenshot after(shot("after-input"));
  EXPECT_GT(before.difference(after, button), 0.005) << "the button's label changed";
  EXPECT_GT(after.share(toggle, kPrimary), offBefore + 0.1) << "the switch shows on";
  EXPECT_GT(before.difference(after, field), 0.01) << "the field shows the text";

  // The wheel scrolls the list; a tap on a row then reaches a row further down.
  Rect list = screenRect(window, program, "list");
  // X11 reports a wheel step down as button 5. The pointer has to be over the list first, because
  // the wheel acts on what lies under it, and `--sync` waits until it has arrived.
  run("xdotool mousemove --sync " + std::to_string(list.centerX()) + " " +
      std::to_string(list.centerY()) + " click --repeat 10 --delay 30 5");
  std::this_thread::sleep_for(500ms);
  // A point just below the list's top edge would hit one of the first rows if nothing had
  // scrolled.
  click(list.centerX(), list.y + 28);
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& line : program.reportLines()) {
      // "row 12" gives 12. An index above 3 counts as scrolled, which leaves room for how far a
      // wheel step moves the list.
      if (line.rfind("row ", 0) == 0 && std::stoi(line.substr(4)) > 3) return true;
    }
    return false;
  })) << "a row below the first ones was tapped";
}

TEST_F(ProgramTest, ShowsEveryKindOfControlAndTheOverlays) {
  // The gallery is checked by its own names. `start` isn't used, as it waits for "list", which is
  // not among them.
  Program program({"--gallery"});
  ASSERT_TRUE(program.waitForLine("core started")) << program.errors();
  const char* names[] = {"checkbox", "radio",  "slider",    "dropdown", "segmented", "chip",
                         "progress", "linear", "qr",        "paint",    "card",      "gradient",
                         "rich",     "tile",   "expansion", "tonal",    "text",      "fab",
                         "sheet",    "menu",   "bar",       "rail"};
  for (const char* name : names) {
    // A name alone isn't enough: a control laid out with no width or height would be reported but
    // not seen.
    EXPECT_TRUE(waitUntil([&] {
      auto r = program.rect(name);
      return r && r->width > 0 && r->height > 0;
    })) << name;
  }
  std::string window;
  ASSERT_TRUE(waitUntil([&] { return !(window = findWindow()).empty(); }));
  std::this_thread::sleep_for(300ms);
  Screenshot gallery(shot("gallery"));
  // The checkbox is checked in the primary colour; the painting's circle is blue.
  EXPECT_GT(gallery.share(screenRect(window, program, "checkbox"), kPrimary), 0.05);
  EXPECT_GT(gallery.share(screenRect(window, program, "paint"), 0x4F8DF7), 0.1);
  EXPECT_GT(gallery.share(screenRect(window, program, "qr"), 0x000000, 10), 0.2);

  Rect rail = screenRect(window, program, "rail");
  // The click lands 8 + 64 + 4 + 32 = 108 pixels below the rail's top, in the middle of its width.
  // The point is fixed, so a change to the rail's spacing has to be followed here.
  click(rail.centerX(), rail.y + 8 + 64 + 4 + 32);
  EXPECT_TRUE(program.waitForLine("page 1"));

  Rect sheet = screenRect(window, program, "sheet");
  click(sheet.centerX(), sheet.centerY());
  ASSERT_TRUE(waitUntil([&] { return program.rect("sheetContent").has_value(); }));
  std::this_thread::sleep_for(300ms);
  Screenshot withSheet(shot("sheet"));
  // The corner lies outside the sheet. The sheet must be gone before the next step, or its barrier
  // would take the click meant for the menu button.
  click(geometryOf(window).x + 20, geometryOf(window).y + 20);  // the barrier
  EXPECT_TRUE(program.waitForLine("sheet closed"));

  Rect menu = screenRect(window, program, "menu");
  click(menu.centerX(), menu.centerY());
  // The test has no place to wait for in the open menu, so it waits a fixed time.
  std::this_thread::sleep_for(500ms);
  Screenshot withMenu(shot("menu"));
  // A click away from the menu closes it without a choice, which the core reports as -1.
  click(geometryOf(window).x + 20, geometryOf(window).y + 600);
  EXPECT_TRUE(program.waitForLine("menu -1"));

  Rect bar = screenRect(window, program, "bar");
  click(bar.centerX(), bar.centerY());
  ASSERT_TRUE(waitUntil([&] { return program.rect("message").has_value(); }));
  Rect message = screenRect(window, program, "message");
  // Both values are screen coordinates, so the window's own top is added. In a window 720 pixels
  // high this leaves the lowest 120 for the bar.
  EXPECT_GT(message.y, geometryOf(window).y + 600) << "message bars sit at the bottom";
  std::this_thread::sleep_for(300ms);
  Screenshot withBar(shot("message-bar"));
}

TEST_F(ProgramTest, TheWindowCarriesTheProgramIconAndNothingWarnsAboutIt) {
  Program program;
  std::string window = start(program);
  ASSERT_FALSE(window.empty());
  // The first image of the property: its width and height.
  EXPECT_EQ(run("xprop -id " + window + " -notype -f _NET_WM_ICON 32c '=$0,$1\\n' _NET_WM_ICON"),
            "_NET_WM_ICON=256,256\n");
  // The stem of the Russian word for "icon", cut before its ending so that each case of the word
  // in the log is found.
  EXPECT_EQ(program.errors().find("иконк"), std::string::npos) << program.errors();
}

TEST_F(ProgramTest, ASecondLaunchPresentsTheRunningWindowAndExits) {
  Program first;
  std::string window = start(first);
  ASSERT_FALSE(window.empty());
  // Minimized first, so that the window's return can only come from the second launch.
  run("xdotool windowminimize --sync " + window);
  ASSERT_TRUE(waitUntil([&] { return !viewable(window); }));

  // The extra argument must not make the second launch fail or start a program of its own.
  Program second({"--ignored-argument"});
  EXPECT_EQ(second.wait(20s), 0) << second.errors();
  EXPECT_TRUE(waitUntil([&] { return viewable(window); }));
  // Being viewable isn't enough: the window could come back behind others, so it must also be the
  // active one.
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == window; }));
  EXPECT_TRUE(first.alive());
}

TEST_F(ProgramTest, ClosingHidesTheWindowAndTheProgramLivesOn) {
  Program program;
  std::string window = start(program);
  ASSERT_FALSE(window.empty());
  // Asks the window to close through the window manager, as its close button would, and doesn't
  // kill the process.
  run("wmctrl -i -c " + window);
  ASSERT_TRUE(waitUntil([&] { return !viewable(window); }));
  EXPECT_TRUE(program.waitForLine("lifecycle hidden"));
  // A program that was about to quit would still be alive right after hiding; the pause gives it
  // time to go.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program.alive());

  Program again;
  EXPECT_EQ(again.wait(20s), 0);
  // The same window id as before: the window was hidden, not destroyed and made again.
  EXPECT_TRUE(waitUntil([&] { return viewable(window); }));
  EXPECT_TRUE(waitUntil([&] {
    auto lines = program.reportLines();
    auto hidden = std::find(lines.begin(), lines.end(), "lifecycle hidden");
    // The search starts at the "hidden" line, so a "resumed" from the program's start doesn't
    // count. Without a "hidden" line it starts at the end and finds nothing.
    return std::find(hidden, lines.end(), "lifecycle resumed") != lines.end();
  })) << "the app is resumed when the window is back";
}

TEST_F(ProgramTest, LaunchMinimizedShowsTheWindowIconified) {
  Program program({"--minimized"});
  // The core lays out its screen even though the window starts iconified.
  ASSERT_TRUE(waitUntil([&] { return program.rect("list").has_value(); })) << program.errors();
  std::string window;
  ASSERT_TRUE(waitUntil([&] {
    window = run("xdotool search --name '^Orvandel Connect$' 2>/dev/null");
    // xdotool prints one id a line, and the first is taken. Without a line break `find` gives npos
    // and the text stays whole, so an empty answer stays empty and the wait goes on.
    window = window.substr(0, window.find('\n'));
    return !window.empty() &&
           run("xprop -id " + window + " WM_STATE").find("Iconic") != std::string::npos;
  })) << run("xprop -id " + window + " WM_STATE");
  // WM_STATE is what the window manager says; this checks that the window really isn't on the
  // screen.
  EXPECT_FALSE(viewable(window));

  Program again;
  EXPECT_EQ(again.wait(20s), 0);
  EXPECT_TRUE(waitUntil([&] { return viewable(window); }));
}

// The program's floating buttons on screen: the shown windows of the button's size.
std::vector<Rect> overlayButtons(const Program& program) {
  // The search finds all shown windows of the process, the main one included; the size of 52 by 52
  // picks out the buttons. No output gives an empty list, so callers can poll.
  std::vector<Rect> buttons;
  std::istringstream ids(
      run("xdotool search --onlyvisible --pid " + std::to_string(program.pid()) + " 2>/dev/null"));
  for (std::string id; std::getline(ids, id);) {
    Rect r = windowGeometry(id);
    if (r.width == 52 && r.height == 52) buttons.push_back(r);
  }
  return buttons;
}

TEST_F(ProgramTest, TheCoresAnswerToARecordingToggleTurnsTheButtonRed) {
  Program program({"--overlay"});
  ASSERT_TRUE(program.waitForLine("overlay screenshot")) << program.errors();
  std::vector<Rect> buttons;
  ASSERT_TRUE(waitUntil([&] { return (buttons = overlayButtons(program)).size() == 1; }));
  // A copy, because the next wait fills `buttons` anew, and this place is needed to tell the two
  // buttons apart.
  const Rect screenshot = buttons[0];
  std::this_thread::sleep_for(300ms);
  // Without this check, a button that was red from the start would pass the one after the
  // recording.
  EXPECT_FALSE(isRed(screenshot));

  // Holding the screenshot button starts a recording.
  run("xdotool mousemove " + std::to_string(screenshot.centerX()) + " " +
      std::to_string(screenshot.centerY()) + " mousedown 1 sleep 0.7 mouseup 1");
  // This line shows that the toggle reached the core; the red below then shows that the core's
  // answer came back to the button.
  ASSERT_TRUE(program.waitForLine("tray recordToggle A"));
  EXPECT_TRUE(turnsRed(screenshot));

  ASSERT_TRUE(program.waitForLine("overlay voice"));
  ASSERT_TRUE(waitUntil([&] { return (buttons = overlayButtons(program)).size() == 2; }));
  // The order in which xdotool lists the windows isn't fixed, so the voice button is whichever one
  // isn't where the screenshot button was. This relies on the first button staying in place.
  const Rect voice =
      buttons[0].x == screenshot.x && buttons[0].y == screenshot.y ? buttons[1] : buttons[0];
  click(voice.centerX(), voice.centerY());
  ASSERT_TRUE(program.waitForLine("tray voiceToggle A"));
  EXPECT_TRUE(turnsRed(voice));
}

TEST_F(ProgramTest, RaisesTheOpenFileSoftLimitToTheHardLimit) {
  // prlimit starts the program in its own place with a soft limit of 1024 and a hard one of 4096,
  // so the result doesn't depend on the limits of the machine.
  Program program({}, {"prlimit", "--nofile=1024:4096"});
  ASSERT_TRUE(program.waitForLine("core started")) << program.errors();
  EXPECT_NE(program.errors().find("[fd-limit] лимит дескрипторов поднят: 1024 -> 4096\n"),
            std::string::npos)
      << program.errors();
  // Asks the system for the limits of the running process, so the log line isn't the only witness.
  // If prlimit prints nothing, both values stay 0 and the checks fail.
  std::istringstream limits(run("prlimit --nofile --output SOFT,HARD --noheadings --pid " +
                                std::to_string(program.pid())));
  long soft = 0, hard = 0;
  limits >> soft >> hard;
  EXPECT_EQ(soft, 4096);
  EXPECT_EQ(hard, 4096);
}

}  // namespace
}  // namespace gtk_e2e
