// The pages that links from the service's e-mails open, against the service's stand-in.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "app/app_links.h"
#include "app/features/premium/confirm_login_screen.h"
#include "app/features/premium/reset_password_screen.h"
#include "app/test_support/screen_fixture.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

// Opens e-mail links as the app would, against a local server whose replies each test sets. The
// app is mounted on the first open(), so a test can prepare the stored e-mail and the replies
// beforehand, and later links reuse the same router and repository.
class EmailLinkScreensTest : public testing::ScreenFixture {
 protected:
  // Opens what the app link leads to, on top of the home page.
  void open(const std::string& link) {
    auto location = appLinkLocation(link);
    // A failed assertion here ends only this helper; the calling test carries on.
    ASSERT_TRUE(location) << link;
    // On a second link the router first goes home and pumps, which removes the previous page. The
    // pushed one then starts afresh and does not keep old fields or marks.
    if (router_) {
      router_->go("/");
      tester_.pump();
      router_->push(*location);
      tester_.pump();
      return;
    }
    // Both confirmation paths lead to one screen, and only the flag tells a sign-in from a contact
    // change.
    show({route("/", [] { return ui::Text("home"); }),
          route("/premium", [] { return ui::Text("account page"); }),
          {"/reset-password",
           [](ui::BuildContext&, const ui::RouteState& s) {
             return ResetPasswordScreen(s.query("token"));
           }},
          {"/confirm-login",
           [](ui::BuildContext&, const ui::RouteState& s) {
             return ConfirmLoginScreen(s.query("token"), false);
           }},
          {"/confirm-contact",
           [](ui::BuildContext&, const ui::RouteState& s) {
             return ConfirmLoginScreen(s.query("token"), true);
           }}},
         "/");
    router_->push(*location);
    tester_.pump();
  }
  // Compares the whole target, so a path with a query string would not be counted.
  std::vector<test_support::ReceivedRequest> requestsTo(const std::string& path) {
    std::vector<test_support::ReceivedRequest> found;
    for (auto& r : service_.server().requests()) {
      if (r.target == path) found.push_back(r);
    }
    return found;
  }
  // The reply arrives through the event loop, so the tester is pumped on each round until the
  // widget with this key is built.
  void waitFor(const ui::Key& key) {
    ASSERT_TRUE(tester_.loop().runUntil([&] {
      tester_.pump();
      return tester_.exists(tester_.key(key));
    }));
  }
  RoutingRepository& repo() { return *tester_.container().read(routingRepositoryProvider); }
  bool shows(const std::string& t) { return tester_.exists(tester_.text(t)); }
};

TEST_F(EmailLinkScreensTest, ConfirmationLinksShowTheServicesAnswer) {
  // `mark` is the key of the result widget to wait for, and `storedEmail` what the repository must
  // hold afterwards.
  struct Case {
    const char* what;
    const char* link;
    const char* path;
    int status;
    const char* reply;
    const char* mark;
    const char* message;
    std::optional<std::string> storedEmail;
  };
  // The links cover both the web and the app scheme, and their token "t%201" must reach the
  // service decoded as "t 1". Only a true boolean in "applied" counts as a finished change: the
  // string "yes" gives the text about a second confirmation. That text names the other address
  // when "waiting_for" is given and says "the second email" otherwise. Of all the cases only a
  // sign-in reply with an e-mail stores one.
  const std::vector<Case> cases = {
      {"login", "https://orvandelconnect.example/confirm-email?token=t%201", "/auth/confirm-login",
       200, R"({"email":"anna@example.com"})", "confirm-ok", "Login confirmed: anna@example.com",
       "anna@example.com"},
      {"login without e-mail", "skelvan://confirm-email?token=t%201", "/auth/confirm-login", 200,
       "{}", "confirm-ok", "Login confirmed: ", std::nullopt},
      {"login refused", "https://orvandelconnect.example/a/confirm-email?token=t%201",
       "/auth/confirm-login", 400, R"({"detail":"Ссылка устарела"})", "confirm-err",
       "Ссылка устарела", std::nullopt},
      {"contact changed", "https://orvandelconnect.example/confirm-contact?token=t%201",
       "/auth/confirm-contact-change", 200, R"({"applied":true,"contact_email":"new@example.com"})",
       "confirm-ok", "Email changed: new@example.com", std::nullopt},
      {"contact needs the other side", "skelvan://confirm-contact?token=t%201",
       "/auth/confirm-contact-change", 200, R"({"applied":"yes"})", "confirm-ok",
       "Confirmed. To complete the change you also need to confirm the second email (a message "
       "with a link). The email will change only after both confirmations.",
       std::nullopt},
      {"contact waits for the old address", "skelvan://confirm-contact?token=t%201",
       "/auth/confirm-contact-change", 200, R"({"applied":false,"waiting_for":"old@example.com"})",
       "confirm-ok",
       "Confirmed. To complete the change you also need to confirm old@example.com (a message "
       "with a link). The email will change only after both confirmations.",
       std::nullopt},
      {"contact refused", "skelvan://confirm-contact?token=t%201", "/auth/confirm-contact-change",
       404, R"({"detail":"Not Found"})", "confirm-err", "Not Found", std::nullopt},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since the first one stores an address that would otherwise still be
    // there in the next.
    finish(repo().setAccountEmail(std::nullopt));
    service_.setJsonReply("POST", c.path, c.status, c.reply);
    // The server keeps the requests of earlier cases, and several cases share a path, so only the
    // growth is checked.
    const std::size_t before = requestsTo(c.path).size();
    open(c.link);
    waitFor(ui::Key(c.mark));
    EXPECT_TRUE(shows(c.message)) << c.what;
    // Exactly one more request: the repeated pumps while waiting must not send the token again.
    ASSERT_EQ(requestsTo(c.path).size(), before + 1) << c.what;
    EXPECT_EQ(boost::json::parse(requestsTo(c.path).back().body),
              boost::json::parse(R"({"token":"t 1"})"))
        << c.what;
    // The mark on screen does not prove that storing has finished, so settle() comes before the
    // e-mail is read.
    settle();
    EXPECT_EQ(repo().getAccountEmail(), c.storedEmail) << c.what;
  }
  // The last case was a refusal, so this also shows that the button leads to the account page
  // after an error.
  EXPECT_TRUE(tester_.isFocused(tester_.key("confirm-go")));
  tester_.tap(tester_.key("confirm-go"));
  tester_.pump();
  EXPECT_TRUE(shows("account page"));
}

TEST_F(EmailLinkScreensTest, ALinkWithoutATokenAsksTheServiceNothing) {
  // A missing token and an empty one must be treated alike.
  for (const char* link : {"skelvan://confirm-email", "skelvan://confirm-contact?token="}) {
    open(link);
    waitFor(ui::Key("confirm-err"));
    EXPECT_TRUE(shows("The link has no token.")) << link;
  }
  // Looks at the requests to all paths, so not even an unrelated call may have been made.
  EXPECT_TRUE(service_.server().requests().empty());
}

TEST_F(EmailLinkScreensTest, TheResetPageStartsWithTheStoredEmailAndTheLinksCode) {
  // With neither a stored e-mail nor a token both fields start empty.
  open("skelvan://reset");
  EXPECT_EQ(tester_.fieldText(tester_.key("reset-email")), "");
  EXPECT_EQ(tester_.fieldText(tester_.key("reset-code")), "");
  EXPECT_TRUE(tester_.isFocused(tester_.key("reset-send")));

  // Stored before the link is opened, because the page is expected to fill the field as it starts.
  finish(repo().setAccountEmail("anna@example.com"));
  open("https://orvandelconnect.example/reset?token=K-42");
  EXPECT_EQ(tester_.fieldText(tester_.key("reset-email")), "anna@example.com");
  EXPECT_EQ(tester_.fieldText(tester_.key("reset-code")), "K-42");
}

TEST_F(EmailLinkScreensTest, AskingForTheResetEmail) {
  open("skelvan://reset");
  // An empty address is refused on the page itself, so the message is there right after the tap,
  // without waiting for the server.
  tester_.tap(tester_.key("reset-send"));
  EXPECT_TRUE(shows("Enter an email"));
  EXPECT_TRUE(requestsTo("/auth/forgot").empty());

  tester_.enterText(tester_.key("reset-email"), "  anna@example.com ");
  tester_.tap(tester_.key("reset-send"));
  // Checked before the loop runs again, while the request is still under way: the button is locked
  // and the earlier error is already gone.
  EXPECT_FALSE(tester_.isEnabled(tester_.key("reset-send")));
  EXPECT_FALSE(tester_.exists(tester_.key("reset-error")));
  waitFor(ui::Key("reset-info"));
  EXPECT_TRUE(
      shows("If an account exists for this email, a message with a link and code will arrive."));
  EXPECT_TRUE(tester_.isEnabled(tester_.key("reset-send")));
  ASSERT_EQ(requestsTo("/auth/forgot").size(), 1u);
  // The blanks typed around the address must not reach the service.
  EXPECT_EQ(boost::json::parse(requestsTo("/auth/forgot")[0].body),
            boost::json::parse(R"({"email":"anna@example.com"})"));

  // The field still holds the address, so a second tap is enough to get the refusal.
  service_.setJsonReply("POST", "/auth/forgot", 429, R"({"detail":"Слишком часто"})");
  tester_.tap(tester_.key("reset-send"));
  waitFor(ui::Key("reset-error"));
  EXPECT_TRUE(shows("Слишком часто"));
  // The new error replaces the earlier notice; the two are not shown together.
  EXPECT_FALSE(tester_.exists(tester_.key("reset-info")));
}

TEST_F(EmailLinkScreensTest, SettingTheNewPassword) {
  open("skelvan://reset?token=%20CODE-7%20");
  struct Case {
    const char* code;
    const char* password;
    const char* error;
  };
  // Both inputs are judged after trimming: two blanks are no code, and " abc " has three
  // characters where four are needed.
  for (const Case& c : {Case{"  ", "secret", "Paste the code from the email"},
                        Case{"CODE-7", " abc ", "Password — at least 4 characters"}}) {
    tester_.enterText(tester_.key("reset-code"), c.code);
    tester_.enterText(tester_.key("reset-password"), c.password);
    tester_.tap(tester_.key("reset-change"));
    EXPECT_TRUE(shows(c.error)) << c.error;
  }
  // Neither rejected input may have caused a request.
  EXPECT_TRUE(requestsTo("/auth/reset").empty());

  service_.setJsonReply("POST", "/auth/reset", 400, R"({"detail":"Код неверный"})");
  // Trimmed, this is four characters, exactly the minimum. The code field still holds "CODE-7"
  // from the loop's last round.
  tester_.enterText(tester_.key("reset-password"), " абвг ");
  tester_.tap(tester_.key("reset-change"));
  waitFor(ui::Key("reset-error"));
  EXPECT_TRUE(shows("Код неверный"));
  EXPECT_TRUE(tester_.isEnabled(tester_.key("reset-change")));
  // A refused reset must not leave the new password in the repository.
  EXPECT_EQ(finish(repo().getAccountPassword()), std::nullopt);

  service_.setJsonReply("POST", "/auth/reset", 200, "{}");
  // Nothing is typed again, so this relies on the fields surviving the refusal.
  tester_.tap(tester_.key("reset-change"));
  // Success closes the page, which shows as the home page coming back; the confirmation is then
  // visible there.
  ASSERT_TRUE(tester_.loop().runUntil([&] {
    tester_.pump();
    return shows("home");
  }));
  EXPECT_TRUE(shows("Password changed"));
  EXPECT_EQ(boost::json::parse(requestsTo("/auth/reset").back().body),
            boost::json::parse(R"({"token":"CODE-7","password":"абвг"})"));
  // The repository holds the trimmed password, the same one that was sent.
  EXPECT_EQ(finish(repo().getAccountPassword()), "абвг");
}

}  // namespace
}  // namespace app
