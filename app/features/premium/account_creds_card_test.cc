/*
 * Checks the account card and the keyboard-driven field through what a user would see and tap. The
 * card is checked with a table of argument sets, and copying by looking through the calls recorded
 * by the fake platform. The field is driven through the on-screen keyboard's keys, once cancelled
 * and once confirmed.
 */
#include "app/features/premium/account_creds_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/features/premium/account_screens_fixture.h"
#include "ui/testing/fake_platform.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"

namespace app {
namespace {

class AccountCredsCardTest : public testing::AccountScreensFixture {
 protected:
  // The arguments are captured by value, so the page builder owns what it needs after this method
  // returns.
  void showCard(AccountCredsCardArgs args) {
    show([args] { return ui::Scaffold({.body = AccountCredsCard(args)}); });
  }
};

TEST_F(AccountCredsCardTest, RowsFollowTheContactEmailAndTheHeldPassword) {
  struct Case {
    const char* name;
    AccountCredsCardArgs args;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
    // Counts rows with something to copy. The login always has one; a contact e-mail or a held
    // password adds a second.
    int copyButtons;
  };
  // The first case holds a password and still expects no password row, since a contact e-mail
  // hides it. The third passes an empty contact e-mail, which must behave like an absent one, and
  // a login with two "@" to show that the cut is at the first.
  const Case cases[] = {
      {"contact set",
       {.email = "anna@example.com", .contactEmail = "anna@mail.example", .password = "pw1"},
       {"anna", "anna@mail.example", "Change email"},
       {"Password", "Set email"},
       2},
      {"nothing held, password elsewhere",
       {.email = "anna", .hasPassword = true},
       {"anna", "not set", "set (on another device)", "Set email"},
       {"Change email"},
       1},
      {"nothing held, no password",
       {.email = "a@b@c", .contactEmail = "", .hasPassword = false},
       {"a", "Password"},
       {"set (on another device)"},
       1},
      {"held password",
       {.email = "anna@example.com", .password = "abcdefghijkl"},
       {"••••••••••••"},
       {"abcdefghijkl"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showCard(c.args);
    for (const auto& text : c.shown) EXPECT_TRUE(shows(text)) << text;
    for (const auto& text : c.absent) EXPECT_FALSE(shows(text)) << text;
    EXPECT_EQ(tester_.count(tester_.tooltip("Copy")), std::size_t(c.copyButtons));
  }
}

TEST_F(AccountCredsCardTest, CopyingPutsTheLoginOnTheClipboardAndAbsentActionsAreDisabled) {
  // Gives the faked clipboard call an empty reply, so the copy handler can go on to its message.
  EXPECT_CALL(tester_.platform().method(ui::kClipboardChannel, "setText"), Call)
      .WillOnce(::testing::Return(ui::Value()));
  showCard({.email = "anna@example.com"});
  tester_.tap(tester_.tooltip("Copy"));
  settle();
  bool copied = false;
  for (const auto& call : tester_.platform().calls()) {
    // The argument is looked up before it is dereferenced, as other recorded calls may lack it.
    // The expected text is the login "anna", not the full e-mail.
    copied |= call.method == "setText" && call.args.find(ui::Value("text")) &&
              call.args.find(ui::Value("text"))->asString() == "anna";
  }
  EXPECT_TRUE(copied);
  EXPECT_TRUE(shows("Copied"));
  // The arguments set no callbacks, so both an action button and the QR button inside the login
  // row must be disabled.
  EXPECT_FALSE(tester_.isEnabled(tester_.text("Open personal cabinet")));
  EXPECT_FALSE(tester_.isEnabled(tester_.tooltip("Show QR to sign in on another device")));
}

TEST_F(AccountCredsCardTest, TheRemoteFriendlyFieldShowsItsValueAndKeepsItWhenTheKeyboardIsLeft) {
  std::vector<std::string> received;
  // Makes a page with a fixed value: what onChanged receives is recorded but not fed back, so the
  // tile keeps its text after an edit.
  auto page = [&received](std::string value, bool obscure) {
    return [&received, value, obscure] {
      return ui::Scaffold(
          {.body = TvTextField(
               {.label = "Password",
                .value = value,
                .onChanged = [&received](const std::string& t) { received.push_back(t); },
                .obscure = obscure})});
    };
  };
  show(page("", true));
  EXPECT_TRUE(shows("tap OK to enter"));
  // Twelve characters, so twelve bullets are expected.
  show(page("s3cret-passw", true));
  EXPECT_TRUE(shows("••••••••••••"));
  show(page("visible", false));
  EXPECT_TRUE(shows("visible"));

  tester_.tap(tester_.text("visible"));
  tester_.pump();
  // A key is pressed before cancelling, so the test shows that a real edit is dropped, not merely
  // that nothing was typed.
  tester_.tap(tester_.key(ui::Key("tv-key:q")));
  tester_.tap(tester_.key(ui::Key("tv-keyboard-cancel")));
  tester_.pump();
  EXPECT_TRUE(received.empty()) << "leaving without confirming changes nothing";
  tester_.tap(tester_.text("visible"));
  tester_.pump();
  // "visible" has seven letters, so seven deletions empty the field.
  for (int i = 0; i < 7; ++i) tester_.tap(tester_.key(ui::Key("tv-key:⌫")));
  tester_.tap(tester_.key(ui::Key("tv-keyboard-done")));
  tester_.pump();
  // Exactly one call is expected, with the final empty text: deletions are not reported one by
  // one, and clearing the field counts as a change.
  EXPECT_EQ(received, std::vector<std::string>{""});
}

}  // namespace
}  // namespace app
