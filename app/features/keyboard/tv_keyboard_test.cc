/*
 * Drives the keyboard page as a user would, through taps and keys on a fake window, and checks
 * both the display and what comes back. Most tests open it from a button whose callback awaits
 * showTvKeyboard and stores the answer; the last one goes through makeOnScreenKeyboard and a real
 * text field. The helpers pump after each tap, because the page opens, redraws and closes on a
 * later frame.
 */
#include "app/features/keyboard/tv_keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/l10n/app_localizations_delegate.h"
#include "app/startup_services.h"
#include "ui/app/app.h"
#include "ui/screen/spawn_for.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

// A page with a button that opens the keyboard and keeps each answer, and a plain text field.
class TvKeyboardTest : public ::testing::Test {
 protected:
  TvKeyboardTest() {
    tester_.setWindowSize({1280, 720});
    // The callbacks hold pointers to the members, so a test can set the initial text or the secret
    // flag after construction, as long as it does so before open().
    auto answers = &answers_;
    auto initial = &initial_;
    auto secret = &secret_;
    auto changes = &changes_;
    tester_.pumpWidget(ui::App(
        {.delegates = {std::make_shared<AppLocalizationsDelegate>()},
         .home = ui::LayoutBuilder([answers, initial, secret, changes](ui::BuildContext& context,
                                                                       ui::Size) {
           auto open = ui::asyncCallback(
               context, [answers, initial, secret](ui::SafeContext c) -> ui::Task<void> {
                 auto typed = showTvKeyboard(c, *initial, *secret, "Login");
                 answers->push_back(co_await std::move(typed));
               });
           return ui::Scaffold(
               {.body = ui::Column(
                    {ui::TextButton(
                         {.onPressed = open, .child = ui::Text("Open"), .key = ui::Key("open")}),
                     ui::TextField(
                         {.label = "E-mail",
                          .onChanged = [changes](const std::string& t) { changes->push_back(t); },
                          .key = ui::Key("field")})})});
         })}));
    tester_.pump();
  }
  // Removes the widgets while the members their callbacks point to still exist. The tester is
  // declared first and so destroyed last; without this step its widgets would outlive those
  // members.
  ~TvKeyboardTest() override {
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
  }

  void open() {
    tester_.tap(tester_.key("open"));
    tester_.pump();
  }
  // Takes the label as shown at that moment: with shift on, the letter q is found as "Q".
  void press(const std::string& label) {
    tester_.tap(tester_.key("tv-key:" + label));
    tester_.pump();
  }
  // Returns the text as drawn, including the bar at the end and any bullets.
  std::string display() {
    return tester_.node(tester_.key("tv-keyboard-display")).props.getString("text");
  }
  void leave(const char* button) {
    tester_.tap(tester_.key(button));
    tester_.pump();
  }

  ui::WidgetTester tester_;
  // Gets one entry per closed page; an entry without a value means Cancel or back.
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::string> changes_;
  std::string initial_;
  bool secret_ = false;
};

TEST_F(TvKeyboardTest, ShiftStaysUntilPressedAgainAndDoneGivesTheText) {
  open();
  EXPECT_TRUE(tester_.exists(tester_.text("Login")));
  EXPECT_EQ(display(), " ");
  EXPECT_TRUE(tester_.isFocused(tester_.key("tv-key:q"))) << "a remote starts on q";
  press("Aa");
  EXPECT_TRUE(tester_.exists(tester_.key("tv-key:Q")));
  press("Q");
  // No second press of shift comes before this, so a capital W proves that shift did not end with
  // the first letter.
  press("W");
  press("aA");
  press("e");
  EXPECT_EQ(display(), "QWe|");
  leave("tv-keyboard-done");
  EXPECT_EQ(answers_, (std::vector<std::optional<std::string>>{"QWe"}));
}

TEST_F(TvKeyboardTest, SymbolsKeepTheTextAndBackspaceStopsAtEmpty) {
  initial_ = "ab";
  open();
  press("Aa");
  press("#+=");
  // The layout key now carries the English label for the way back to letters.
  EXPECT_TRUE(tester_.exists(tester_.key("tv-key:ABC")));
  for (const char* symbol : {"$", "^", "~", "`", "'", "\"", "<", ">", "\\"}) {
    EXPECT_TRUE(tester_.exists(tester_.key(std::string("tv-key:") + symbol))) << symbol;
  }
  press("%");
  press("ABC");
  EXPECT_TRUE(tester_.exists(tester_.key("tv-key:aA"))) << "shift is still on";
  press("Space");
  EXPECT_EQ(display(), "ab% |");
  // The text "ab% " has four characters, so the last two of the six presses meet an empty text and
  // must do nothing.
  for (int i = 0; i < 6; ++i) press("⌫");
  EXPECT_EQ(display(), " ");
  leave("tv-keyboard-done");
  // Done on an empty text is an answer of its own, distinct from the missing value of Cancel.
  EXPECT_EQ(answers_, (std::vector<std::optional<std::string>>{""}));
}

TEST_F(TvKeyboardTest, SecretTextShowsBulletsAndCancelOrBackGiveNothing) {
  initial_ = "pässw";
  secret_ = true;
  open();
  // The text has six bytes but five characters, as ä takes two; five bullets show that characters
  // are counted.
  EXPECT_EQ(display(), "•••••|");
  // This typed letter must be lost, since Cancel returns nothing.
  press("x");
  leave("tv-keyboard-cancel");
  open();
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  EXPECT_FALSE(tester_.exists(tester_.key("tv-keyboard-display")));
  EXPECT_EQ(answers_, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

TEST_F(TvKeyboardTest, ArrowsAndEnterTypeIntoTheFocusedField) {
  auto keyboard = makeOnScreenKeyboard();
  keyboard->show(tester_.element(tester_.key("field")));
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("E-mail")));
  // Focus starts on q, so one step right reaches w, and one step up from there reaches 2 in the
  // digit row. Together they type "w2".
  tester_.sendKey(ui::LogicalKey::arrowRight);
  tester_.sendKey(ui::LogicalKey::enter);
  tester_.pump();
  tester_.sendKey(ui::LogicalKey::arrowUp);
  tester_.sendKey(ui::LogicalKey::enter);
  tester_.pump();
  EXPECT_EQ(display(), "w2|");
  leave("tv-keyboard-done");
  EXPECT_EQ(tester_.fieldText(tester_.key("field")), "w2");
  // One entry, because the field receives the finished text in a single change and not letter by
  // letter.
  EXPECT_EQ(changes_, std::vector<std::string>{"w2"});
}

}  // namespace
}  // namespace app
