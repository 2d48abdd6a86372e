/*
 * Checks the login QR format in both directions and then the dialog and scan page on screen. The
 * format tests call the builder and parser directly with tables of texts. The screen tests share a
 * fixture that mounts a one-page app and keeps that page's context; each spawns a small coroutine
 * that records its outcome in a local variable, pumps the tester to bring the new page or dialog
 * up, and closes it to see the coroutine finish.
 */
#include "app/features/premium/credential_qr.h"

#include <gtest/gtest.h>

#include "app/features/servers/screen_test_app.h"
#include "ui/loop/future.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

TEST(LoginQrPayload, WritesTheLoginAndOnlyANonEmptyPassword) {
  struct Case {
    std::string login, password, text;
  } cases[] = {
      {"ann", "", "skelvan://login?u=ann"},
      {"ann smith", "", "skelvan://login?u=ann+smith"},
      {"ann@mail.example", "p w", "skelvan://login?u=ann%40mail.example&p=p+w"},
      {"-_.!~*'()", "a&b=c+d%e#f", "skelvan://login?u=-_.!~*'()&p=a%26b%3Dc%2Bd%25e%23f"},
      {"Юля", "é", "skelvan://login?u=%D0%AE%D0%BB%D1%8F&p=%C3%A9"},
      {"", "", "skelvan://login?u"},
      {"", "secret", "skelvan://login?u&p=secret"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildLoginQrPayload(c.login, c.password), c.text) << c.login << " / " << c.password;
  }
}

// Outer blanks survive the round trip although the parser trims: "  padded  " is written as
// "++padded++", which leaves no blank for the trim to take.
TEST(LoginQrPayload, ReadsBackWhatWasWritten) {
  std::pair<std::string, std::string> cases[] = {
      {"ann", ""},          {"ann smith", "two words"},
      {"a&b=c", "+%#?/:@"}, {"Юля 🙂", "密码 пароль"},
      {"  padded  ", "  "},
  };
  for (const auto& [login, password] : cases) {
    auto read = parseLoginQr(buildLoginQrPayload(login, password));
    ASSERT_TRUE(read) << login;
    EXPECT_EQ(*read, (LoginQr{login, password}));
  }
}

// The path after the host plays no part, so "login/?u=ann" reads the same as "login?u=ann".
TEST(LoginQrReader, AcceptsBlanksAroundAndAnyLetterCaseOfSchemeAndHost) {
  struct Case {
    std::string text;
    LoginQr wanted;
  } cases[] = {
      {"  skelvan://login?u=ann \n", {"ann", ""}},
      {"SKELVAN://LoGiN?u=ann&p=x", {"ann", "x"}},
      {"skelvan://login?p=x&u=ann", {"ann", "x"}},
      {"skelvan://login/?u=ann", {"ann", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseLoginQr(c.text), std::optional<LoginQr>(c.wanted)) << c.text;
  }
}

// The texts fail at different checks: one slash or none gives no authority, "logout" is another
// host, and an inner blank is stopped before the URI is parsed at all.
TEST(LoginQrReader, RefusesOtherTextsAndAnEmptyLogin) {
  const char* cases[] = {
      "",
      "ann",
      "skelvan://login",
      "skelvan://login?p=secret",
      "skelvan://login?u=&p=secret",
      "skelvan://login?u&p=secret",
      "skelvan://logout?u=ann",
      "https://login?u=ann",
      "skelvan:login?u=ann",
      "skelvan:/login?u=ann",
      "skelvan://login?u=ann smith",
  };
  for (const char* text : cases) EXPECT_FALSE(parseLoginQr(text)) << text;
}

// The escapes here are well formed but their bytes are not UTF-8: FF cannot occur, C3 lacks its
// second byte, ED A0 80 is a surrogate and F4 90 80 80 lies above U+10FFFF. Raw control and
// non-ASCII bytes are refused earlier. The string with a zero byte needs its explicit length of
// 23, as it would otherwise end at "ann".
TEST(LoginQrReader, GivesNothingForHostileTexts) {
  const std::string cases[] = {
      "skelvan://login?u=ann&p=%FF",
      "skelvan://login?u=%C3%28",
      "skelvan://login?u=ann&p=%ED%A0%80",
      "skelvan://login?u=%F4%90%80%80",
      "skelvan://login?%FF=ann&u=bob",
      "nn:\x8d",
      "skelvan://login?u=\x8d",
      std::string("skelvan://login?u=ann\0x", 23),
      "skelvan://log\xffin?u=ann",
      "skelvan://login?u=\u00e9",
      "skelvan://login?u=a\tb",
  };
  for (const auto& text : cases) EXPECT_FALSE(parseLoginQr(text)) << text;
  // The counterpart: valid escapes decode, and %2B comes back as a plus and not as a blank.
  EXPECT_EQ(parseLoginQr("skelvan://login?u=%C3%A9&p=%2B"), (LoginQr{"\u00e9", "+"}));
}

// The flag changes only once the dialog's task has completed. It is a reference, so the variable
// must outlive the coroutine.
ui::Task<void> showThenMark(ui::BuildContext& page, std::string payload, bool& closed) {
  co_await showQrDialog(page, std::move(payload), "Scan on the other device", "Sign in");
  closed = true;
}

// The outer optional tells whether the scan has finished, the inner one whether it gave a text.
ui::Task<void> scanInto(ui::BuildContext& page, std::optional<std::optional<std::string>>& result) {
  result = co_await scanQr(page);
}

class CredentialQrScreenTest : public ::testing::Test {
 protected:
  CredentialQrScreenTest() {
    tester.setWindowSize({500, 800});
    // Building the app runs the route's builder, which sets `page` before a test body uses it.
    tester.pumpWidget(ScreenTestApp(router));
  }
  // Replaces the app while router and tester both still exist; router is declared last and would
  // be destroyed first.
  ~CredentialQrScreenTest() override { tester.pumpWidget(ui::SizedBox()); }

  ui::WidgetTester tester;
  ui::BuildContext* page = nullptr;
  ui::Router router{{.routes = {{"/", [this](ui::BuildContext& context, const ui::RouteState&) {
                                   page = &context;
                                   return ui::Scaffold({.body = ui::Text("Page")});
                                 }}}}};
};

TEST_F(CredentialQrScreenTest, TheDialogShowsTheTextAsALevelLCodeAndClosesWithDone) {
  bool closed = false;
  // Seventeen bytes fit the smallest code (21 modules) only at level L.
  ui::spawn(showThenMark(*page, "skelvan://login?u", closed));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Sign in")));
  EXPECT_TRUE(tester.exists(tester.text("Scan on the other device")));
  const auto& code = tester.node(tester.key(ui::Key("credential-qr")));
  EXPECT_EQ(code.kind, "qrCode");
  EXPECT_EQ(code.props.getInt("modules"), 21);
  EXPECT_EQ(code.props.getDouble("size"), 220);
  EXPECT_EQ(code.props.getDouble("margin"), 10);
  // "Done" takes the focus on opening, so the keyboard can close the dialog.
  EXPECT_TRUE(tester.isFocused(tester.text("Done")));

  tester.tap(tester.text("Done"));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(tester.exists(tester.key(ui::Key("credential-qr"))));
}

TEST_F(CredentialQrScreenTest, DismissingTheDialogAlsoCompletes) {
  bool closed = false;
  ui::spawn(showThenMark(*page, "payload", closed));
  tester.pump();
  // Dismissal gives no result, yet the waiting coroutine must still go on.
  tester.tapBarrier();
  EXPECT_TRUE(closed);
}

TEST_F(CredentialQrScreenTest, ScanningSaysItIsNotAvailableAndGivesNothing) {
  std::optional<std::optional<std::string>> result;
  ui::spawn(scanInto(*page, result));
  tester.pump();
  EXPECT_TRUE(tester.exists(tester.text("Scan QR")));
  EXPECT_TRUE(tester.exists(tester.textContaining("QR scanning is not available")));
  // Going back leaves the scan page without a text, which has to complete the task with none.
  router.handleBack();
  tester.pump();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_TRUE(tester.exists(tester.text("Page")));
}

}  // namespace
}  // namespace app
