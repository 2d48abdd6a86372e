// The quick settings page in the real program: reached from the rail, its server picker opens
// its sheet, a pick changes what the button says, and the pick is still there after a restart.
// Screenshots stay in the build tree's gtk_screens folder when a check fails.

#include <gtest/gtest.h>

#include <thread>

#include "program_window_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

// Window coordinates of a 1280 by 720 window at the English texts' sizes.
constexpr int kRailX = 113;
constexpr int kQuickSettingsY = 275;
const Rect kPickerButton{456, 108, 210, 40};
constexpr int kAutoForeignY = 285;

class QuickSettingsTest : public ProgramWindowTest {
 protected:
  QuickSettingsTest() : ProgramWindowTest("quick-settings") {}

  // The window, on the quick settings page.
  Rect openQuickSettings(bool firstRun) {
    launch({"LANGUAGE=en", "LANG=en_US.UTF-8"}, output_);
    std::string id;
    EXPECT_TRUE(waitUntil([&] { return !(id = findWindow()).empty(); }, 30s)) << readAll(output_);
    std::this_thread::sleep_for(1s);
    Rect window = windowGeometry(id);
    if (firstRun) {
      Screenshot notice(shot("notice"));
      run("xdotool windowactivate --sync " + id + " key --clearmodifiers Return");
      EXPECT_TRUE(changes(notice, window, "home", 0.01)) << readAll(output_);
    }
    Screenshot home(shot("before-page"));
    click(window.x + kRailX, window.y + kQuickSettingsY);
    EXPECT_TRUE(changes(home, window, "page", 0.01));
    std::this_thread::sleep_for(1s);
    return window;
  }
};

TEST_F(QuickSettingsTest, APickChangesTheButtonAndOutlivesARestart) {
  Rect window = openQuickSettings(true);
  Rect button = onScreen(window, kPickerButton);
  Screenshot page(shot("page-settled"));

  click(button.x + button.width / 2, button.y + button.height / 2);
  ASSERT_TRUE(changes(page, window, "sheet", 0.05)) << "the sheet covers the page";
  Screenshot sheet(shot("sheet-settled"));
  click(window.x + kRailX + 450, window.y + kAutoForeignY);
  ASSERT_TRUE(changes(sheet, window, "picked", 0.05)) << "the sheet closes";
  std::this_thread::sleep_for(1s);
  Screenshot picked(shot("picked-settled"));
  EXPECT_GT(picked.difference(page, button), 0.02) << "the button names the pick";

  stopAll();
  window = openQuickSettings(false);
  Screenshot again(shot("again"));
  EXPECT_LT(again.difference(picked, onScreen(window, kPickerButton)), 0.01)
      << "the stored pick is shown again";
}

}  // namespace
}  // namespace gtk_e2e
