/*
 * Drives App and AppLifecycleListener through a WidgetTester: window settings and reports go in,
 * and the rendered tree or the listeners' records come out. Builders turn what they read from
 * their BuildContext into text, so that a test can find the value in the tree and compare it with
 * the props of the "app" and "textScale" nodes.
 */
#include "ui/app/app.h"

#include <gtest/gtest.h>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

const Color kSeed(0xFF16C784);

// Reads the theme in force at its own place in the tree, so the text shows what widgets below App
// get, not just what App was given.
WidgetPtr brightnessShown() {
  return builder([](BuildContext& c) {
    return Text(Theme::of(c).brightness() == Brightness::dark ? "dark" : "light");
  });
}

TEST(AppTest, ThemeModePicksTheLightOrDarkTheme) {
  struct Case {
    ThemeMode mode;
    bool darkPlatform;
    const char* expected;
  };
  // The last two cases set the platform against the mode: a dark platform must not change
  // ThemeMode::light, nor a light one ThemeMode::dark.
  for (const Case& c :
       {Case{ThemeMode::system, false, "light"}, Case{ThemeMode::system, true, "dark"},
        Case{ThemeMode::light, true, "light"}, Case{ThemeMode::dark, false, "dark"}}) {
    WidgetTester tester;
    // Set before the first pump, so that the very first build already sees the platform's
    // brightness.
    tester.setWindow({.size = {800, 600}, .darkPlatform = c.darkPlatform});
    tester.pumpWidget(App({.theme = ThemeData::fromSeed(kSeed, Brightness::light),
                           .darkTheme = ThemeData::fromSeed(kSeed, Brightness::dark),
                           .themeMode = c.mode,
                           .home = brightnessShown()}));
    EXPECT_TRUE(tester.exists(tester.text(c.expected))) << c.expected;
    EXPECT_EQ(tester.node(tester.kind("app")).props.getString("brightness"), c.expected);
  }
}

TEST(AppTest, SystemThemeFollowsThePlatformWhileRunning) {
  WidgetTester tester;
  tester.pumpWidget(
      App({.darkTheme = ThemeData::fromSeed(kSeed, Brightness::dark), .home = brightnessShown()}));
  EXPECT_TRUE(tester.exists(tester.text("light")));
  // There is no second pumpWidget: the window change alone has to rebuild the text.
  tester.setWindow({.size = {800, 600}, .darkPlatform = true});
  EXPECT_TRUE(tester.exists(tester.text("dark")));
}

TEST(AppTest, TextScaleOverrideIsTheSystemFactorTimesOnePointOne) {
  WidgetTester tester;
  tester.setWindow({.size = {800, 600}, .textScale = 1.5});
  tester.pumpWidget(App({.home = builder([](BuildContext& c) {
                           return Text("scale " + std::to_string(MediaQuery::of(c).textScale));
                         }),
                         .builder = [](BuildContext& c, WidgetPtr child) {
                           // This context lies above the TextScale it creates, so it reads the
                           // window's 1.5 and gives 1.65. The home lies below and reads 1.65,
                           // printed with six decimals, hence textContaining.
                           return TextScale(MediaQuery::of(c).textScale * 1.1, child);
                         }}));
  EXPECT_DOUBLE_EQ(tester.node(tester.kind("textScale")).props.getDouble("factor"), 1.65);
  EXPECT_TRUE(tester.exists(tester.textContaining("scale 1.65")));

  // The factor is worked out afresh from the window, 2 * 1.1 = 2.2, and does not build on the
  // earlier 1.65; the "app" node keeps the plain 2.
  tester.setWindow({.size = {800, 600}, .textScale = 2});
  EXPECT_DOUBLE_EQ(tester.node(tester.kind("textScale")).props.getDouble("factor"), 2.2);
  EXPECT_DOUBLE_EQ(tester.node(tester.kind("app")).props.getDouble("textScale"), 2);
}

TEST(LifecycleTest, ListenersHearEachNewStateWhileTheyLive) {
  WidgetTester tester;
  tester.pumpWidget(Text("app"));
  std::vector<AppLifecycleState> heard;
  auto listener = std::make_unique<AppLifecycleListener>(
      tester.view(), View::LifecycleListener{
                         .onStateChange = [&heard](AppLifecycleState s) { heard.push_back(s); }});
  using S = AppLifecycleState;
  // Hidden is reported twice in a row, so five reports must leave four entries.
  for (S s : {S::inactive, S::hidden, S::hidden, S::paused, S::resumed}) {
    tester.report(report::Lifecycle{s});
  }
  EXPECT_EQ(heard, (std::vector<S>{S::inactive, S::hidden, S::paused, S::resumed}));
  EXPECT_EQ(tester.view().lifecycleState(), S::resumed);

  // Destroying the listener ends its calls, while the view itself goes on to detached.
  listener.reset();
  tester.report(report::Lifecycle{S::detached});
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(tester.view().lifecycleState(), S::detached);
}

TEST(LifecycleTest, AnyListenerCanCancelTheExitRequest) {
  WidgetTester tester;
  tester.pumpWidget(Text("app"));
  bool keepRunning = true;
  int asked = 0;
  // Agrees to every exit and counts the questions, so the cancel can only come from the other
  // listener.
  AppLifecycleListener quiet(tester.view(), {.onExitRequested = [&asked] {
                               ++asked;
                               return ExitResponse::exit;
                             }});
  AppLifecycleListener tray(tester.view(), {.onExitRequested = [&keepRunning] {
                              return keepRunning ? ExitResponse::cancel : ExitResponse::exit;
                            }});
  tester.report(report::ExitRequested{});
  EXPECT_FALSE(tester.exited());

  // The tray listener holds this by reference, so its next answer changes without registering
  // again.
  keepRunning = false;
  EXPECT_EQ(tester.view().requestExit(), ExitResponse::exit);
  EXPECT_TRUE(tester.exited());
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace ui
