// The app's frame in the real program: the first-run notice, the seven destinations of the
// bottom bar on a narrow window, each click changing the screen, and the texts in Russian.
// Screenshots stay in the build tree's gtk_screens folder when a check fails.

#include <gtest/gtest.h>

#include <thread>

#include "program_window_test.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kBarHeight = 64;
constexpr unsigned kHighlight = 0xBCE8D3;  // the light theme's secondary container

class ShellTest : public ProgramWindowTest {
 protected:
  ShellTest() : ProgramWindowTest("shell") {}

  std::string start(std::vector<std::string> env = {}) {
    pid_t pid = launch(env, output_);
    EXPECT_GT(pid, 0);
    std::string id;
    EXPECT_TRUE(waitUntil([&] { return !(id = findWindow()).empty(); }, 30s)) << readAll(output_);
    return id;
  }
};

TEST_F(ShellTest, NoticeThenSevenDestinationsOnTheBottomBarInEnglishAndRussian) {
  std::string window = start({"LANGUAGE=en", "LANG=en_US.UTF-8"});
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(1s);
  Rect whole = windowGeometry(window);
  Screenshot notice(shot("notice"));
  // The notice's "GOT IT" has the focus: Enter acknowledges it.
  run("xdotool windowactivate --sync " + window + " key --clearmodifiers Return");
  ASSERT_TRUE(changes(notice, whole, "after-notice", 0.01)) << readAll(output_);

  run("xdotool windowsize --sync " + window + " 480 800");
  ASSERT_TRUE(waitUntil([&] { return windowGeometry(window).width == 480; }, 10s));
  std::this_thread::sleep_for(1s);
  Rect narrow = windowGeometry(window);
  Rect bar{narrow.x, narrow.y + narrow.height - kBarHeight, narrow.width, kBarHeight};
  Rect title{narrow.x, narrow.y, narrow.width, kBarHeight};
  Screenshot english(shot("english"));

  // From home, each destination in turn, ending at home again.
  for (int index : {2, 3, 4, 5, 6, 0, 1}) {
    SCOPED_TRACE(index);
    Screenshot before(shot("before-" + std::to_string(index)));
    int x = bar.x + int((index + 0.5) * bar.width / 7);
    click(x, bar.y + kBarHeight / 2);
    EXPECT_TRUE(changes(before, title, "page-" + std::to_string(index), 0.005))
        << "the page's title changes";
    Screenshot after(shot("bar-" + std::to_string(index)));
    for (int item = 0; item < 7; ++item) {
      Rect box{bar.x + item * bar.width / 7, bar.y, bar.width / 7, 40};
      double highlight = after.share(box, kHighlight, 12);
      if (item == index) {
        EXPECT_GT(highlight, 0.15) << "the chosen destination is highlighted";
      } else {
        EXPECT_LT(highlight, 0.05) << "destination " << item << " is not";
      }
    }
  }

  // Started again in Russian: the stored acknowledgement keeps the notice away, and the bar's
  // labels are other texts.
  stopAll();
  window = start({"LANGUAGE=ru", "LANG=ru_RU.UTF-8"});
  ASSERT_FALSE(window.empty());
  run("xdotool windowsize --sync " + window + " 480 800");
  ASSERT_TRUE(waitUntil([&] { return windowGeometry(window).width == 480; }, 10s));
  std::this_thread::sleep_for(1s);
  Rect ruWindow = windowGeometry(window);
  Rect ruBar{ruWindow.x, ruWindow.y + ruWindow.height - kBarHeight, ruWindow.width, kBarHeight};
  Rect ruPage{ruWindow.x, ruWindow.y, ruWindow.width, ruWindow.height - kBarHeight};
  Screenshot russian(shot("russian"));
  EXPECT_GT(russian.difference(english, ruBar), 0.01) << "other labels";
  // Home in both: the page shows the same background and a title of its own.
  EXPECT_LT(russian.difference(english, ruPage), 0.2) << "no notice over the app";
}

}  // namespace
}  // namespace gtk_e2e
