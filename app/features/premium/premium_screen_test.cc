/*
 * Drives the account screen through its widgets against a scripted HTTP service, and checks what
 * the user sees, what was sent and what was stored. A test first sets the service's replies, then
 * shows the screen, taps and types, and waits with settleUntil() for the outcome. Replies are
 * looked up when a request arrives, so a changed account reply has to be set before the step that
 * reloads the account. PremiumScreenTest starts signed out and PremiumSignedInTest starts with an
 * account. Two plain tests at the end of the first block check isBoundToOtherAccount() and
 * randomQrPassword() without a screen.
 */
#include "app/features/premium/premium_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/core/network/billing_api_service_exception.h"
#include "app/features/premium/account_screens_fixture.h"
#include "app/features/premium/premium_screen_state.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Two devices that differ on purpose: 11 has a name and is the current one, 12 has no name and is
// blocked. Together they cover the tile's fallback to the address and both status suffixes, and
// the count gives the "Devices (2)" that many tests wait for.
constexpr const char* kAccount = R"({"email":"anna@example.com","contact_email":null,
  "has_password":true,"devices":[
    {"device_id":11,"name":"laptop","ip":"10.8.0.2","created_at":"2024-05-01T10:00:00Z",
     "is_current":true},
    {"device_id":12,"name":null,"ip":"10.8.0.3","created_at":"2024-05-02T10:00:00Z",
     "status":"blocked"}]})";

// Adds short forms for scripting replies, walking through the sign-in dialog and reading back
// requests, secrets and settings. slot_ is the client id of the first slot, and it stays that one
// when a test switches to another slot.
class PremiumScreenTest : public testing::AccountScreensFixture {
 protected:
  // Getting the id here creates the slot before any screen exists, so its request paths can be
  // scripted. The 404 is what leads the screen to its signed-out view; a 500 would lead to the
  // failure view.
  PremiumScreenTest() {
    slot_ = repo().getOrCreateClientId();
    // Until a test signs in, the service does not know this slot.
    account(404, R"({"detail":"Not Found"})");
  }

  // Without `slot` the reply is for the first slot, even while another one is active. A later call
  // for the same slot takes the place of the earlier one, which is how tests move from signed out
  // to signed in.
  void account(int status, const std::string& json, const std::string& slot = {}) {
    service_.setJsonReply("GET", "/app/account/" + (slot.empty() ? slot_ : slot), status, json);
  }
  void reply(const std::string& method, const std::string& path, int status,
             const std::string& json) {
    service_.setJsonReply(method, path, status, json);
  }
  void loginAnswers(int status, const std::string& json) {
    reply("POST", "/app/login", status, json);
  }
  // The e-mail is pasted into the JSON unescaped, so it must not hold quotes or backslashes. The
  // tokens are fixed, which lets tests look for "acc-1" in the secret store.
  static std::string loginResult(const std::string& email) {
    return R"({"device":{"device_id":11,"client_id":"c","ip":"10.8.0.2","public_key":"pk="},"account_email":")" +
           email + R"(","access_token":"acc-1","refresh_token":"ref-1"})";
  }
  void showScreen() {
    show([] { return PremiumScreen(); });
    settle();
  }
  // Counts exact matches of method and target. A result of 0 proves that a step was handled on the
  // device without asking the service.
  int requestsTo(const std::string& method, const std::string& path) {
    int n = 0;
    for (const auto& r : service_.server().requests()) n += r.method == method && r.target == path;
    return n;
  }
  // Later matches overwrite earlier ones, so the newest body wins. An empty string can also mean
  // that no such request was made.
  std::string lastBody(const std::string& method, const std::string& path) {
    std::string body;
    for (const auto& r : service_.server().requests()) {
      if (r.method == method && r.target == path) body = r.body;
    }
    return body;
  }
  // Needs the signed-out view on screen, since it starts from that view's button and goes through
  // the chooser into the dialog. The texts are typed as given, so callers can pass blanks to test
  // trimming.
  void signInWith(const std::string& login, const std::string& password) {
    tester_.tap(tester_.text("Sign in / code"));
    tester_.tap(tester_.text("Sign in with login"));
    tester_.enterText(tester_.key(ui::Key("login-field")), login);
    tester_.enterText(tester_.key(ui::Key("password-field")), password);
    tester_.tap(tester_.key(ui::Key("sign-in")));
    settle();
  }
  // Looks the name up as scoped to the slot that is active now, so the same call reads another
  // entry after a switch. To check a slot that is not active, read secrets_->entries directly.
  std::optional<std::string> secret(const std::string& base) {
    auto it = secrets_->entries.find(repo().accountScopedKey(base));
    if (it == secrets_->entries.end()) return std::nullopt;
    return it->second;
  }
  // Settles first, so that writes still under way can reach the file before it is read from disk.
  std::string settingsText() {
    settle();
    std::ifstream file(dir_ / "settings.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string fieldError(const std::string& key) {
    const auto* error = tester_.node(tester_.key(ui::Key(key))).props.find("error");
    return error && error->isString() ? error->asString() : "";
  }
  // Text for failure messages: the error of the account provider, if it has one, followed by the
  // texts on screen. It shows whether a missed expectation came from a failed load or from the
  // wrong view.
  std::string screenTexts() {
    std::string all;
    auto state = tester_.container().read(activeAccountProvider);
    if (state.hasError()) {
      try {
        std::rethrow_exception(state.error());
      } catch (const std::exception& e) {
        all += std::string("error: ") + e.what() + " | ";
      }
    }
    for (const auto& t : tester_.texts()) all += t + " | ";
    return all;
  }
  std::string slot_;
};

// Walks one screen through its four bodies in turn: spinner, signed out, failed load, account.
TEST_F(PremiumScreenTest, EachStateOfTheAccountHasItsView) {
  // Loading: the service holds its answer.
  service_.server().hold();
  // With the answer held back the provider has neither value nor error, so the spinner has to show
  // and the sign-in buttons must not.
  showScreen();
  EXPECT_TRUE(tester_.exists(tester_.kind("progress")));
  EXPECT_FALSE(shows("Create account"));
  service_.server().release();
  ASSERT_TRUE(settleUntil([&] { return shows("Create account"); }));
  EXPECT_TRUE(shows("Sign in / code"));
  EXPECT_TRUE(shows("Sign in with a QR code"));
  EXPECT_TRUE(settleUntil([&] { return shows("Device ID: #11"); }))
      << "the service registered this device";

  // A failed load, then retry.
  account(500, R"({"detail":"boom"})");
  // Makes the provider ask again and meet the 500. Unlike the 404 before, this has to end in the
  // failure view.
  invalidateActiveAccount(tester_.container());
  ASSERT_TRUE(settleUntil([&] { return showsPart("Failed to load data"); }));
  EXPECT_TRUE(shows("Retry"));
  EXPECT_TRUE(shows("Sign in"));
  // Set before the tap, because Retry calls refresh() and the new request must already find the
  // account.
  account(200, kAccount);
  tester_.tap(tester_.text("Retry"));
  ASSERT_TRUE(settleUntil([&] { return shows("Devices (2)"); })) << screenTexts();
  EXPECT_TRUE(shows("laptop"));
  EXPECT_TRUE(shows("10.8.0.3")) << "a device without a name shows its address";
  EXPECT_TRUE(shows("10.8.0.3 · blocked"));
  // The second line of a tile is the address plus a suffix: "current" comes from is_current,
  // "blocked" from the status field.
  EXPECT_TRUE(shows("10.8.0.2 · current"));
  EXPECT_TRUE(shows("anna"));
}

// The account answers 404 while the device request fails, so the signed-out view must appear
// without its id line and without a load failure.
TEST_F(PremiumScreenTest, TheDeviceLineNeedsAKnownRegistration) {
  reply("GET", "/app/devices/" + slot_, 500, R"({"detail":"down"})");
  showScreen();
  ASSERT_TRUE(settleUntil([&] { return shows("Create account"); }));
  // "Create account" only shows that the account request is done. Settling gives the device
  // request time to finish too, without which the absence check below would prove little.
  settle();
  EXPECT_FALSE(showsPart("Device ID"));
}

// Follows one sign-in to each place it leaves a trace: the request, the slot's e-mail, the secret
// store, the flag for the folder and the settings file, which must hold neither the password nor
// the token.
TEST_F(PremiumScreenTest, SigningInShowsTheAccountAndKeepsThePasswordOnlyInTheSecretStore) {
  loginAnswers(200, loginResult("anna@example.com"));
  showScreen();
  // The first load has already used the 404. From here on the reload after the sign-in finds the
  // account.
  account(200, kAccount);
  // The login has blanks around it and the password one inside: the request below must carry
  // "anna" trimmed and "s3cret pw" unchanged.
  signInWith(" anna ", "s3cret pw");
  ASSERT_TRUE(settleUntil([&] { return shows("Devices (2)"); })) << screenTexts();
  EXPECT_TRUE(settleUntil([&] { return shows("Signed in: anna@example.com"); }));
  EXPECT_EQ(lastBody("POST", "/app/login"),
            R"({"client_id":")" + slot_ + R"(","email":"anna","password":"s3cret pw"})");
  EXPECT_EQ(repo().getAccountEmail(), "anna@example.com");
  EXPECT_EQ(repo().listAccountSlots()[0].email, "anna@example.com");
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), "s3cret pw");
  EXPECT_EQ(secret("skelvan.billing.access_token.v1"), "acc-1");
  EXPECT_EQ(store_->getBool("fs_join_pending"), true) << "the folder joins the account";
  std::string settings = settingsText();
  // Searching for the beginning of the password also catches a copy that was split or escaped at
  // the blank.
  EXPECT_EQ(settings.find("s3cret"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("acc-1"), std::string::npos);
  // The card holds the password, hidden until asked.
  EXPECT_TRUE(shows("•••••••••"));
  tester_.tap(tester_.key(ui::Key("reveal-password")));
  EXPECT_TRUE(shows("s3cret pw"));
}

// One way for a sign-in to fail. An empty `shown` means that only the dialog itself is expected,
// because the wording of a broken connection is not fixed here.
struct LoginFailure {
  const char* name;
  int status;  // 0: the service cannot be reached
  std::string body;
  std::string shown;
};

class PremiumLoginFailureTest : public PremiumScreenTest,
                                public ::testing::WithParamInterface<LoginFailure> {};

// Whatever the cause, the reason appears in a dialog, not in the error line, and neither e-mail,
// password, token nor folder flag may be left behind.
TEST_P(PremiumLoginFailureTest, AFailedSignInShowsWhyAndChangesNothing) {
  const auto& c = GetParam();
  showScreen();
  if (c.status) {
    loginAnswers(c.status, c.body);
  } else {
    // Set only after showScreen(), so the first account load still gets its answer and it is the
    // sign-in that breaks off.
    service_.server().setBehaviour(test_support::PeerBehaviour::closeMidReply);
  }
  signInWith("anna", "wrong");
  ASSERT_TRUE(settleUntil([&] { return tester_.exists(tester_.key(ui::Key("login-error"))); }));
  if (!c.shown.empty()) EXPECT_TRUE(showsPart(c.shown));
  tester_.tap(tester_.text("GOT IT"));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("login-error"))));
  EXPECT_EQ(repo().getAccountEmail(), std::nullopt);
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), std::nullopt);
  EXPECT_EQ(secret("skelvan.billing.access_token.v1"), std::nullopt);
  EXPECT_FALSE(store_->containsKey("fs_join_pending"));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("premium-error")))) << "no error line";
  // An enabled button shows that busy_ was cleared again after the failure, so the user can try
  // once more.
  EXPECT_TRUE(tester_.isEnabled(tester_.text("Sign in / code")));
}

// The names become part of the test names, so they have to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Login, PremiumLoginFailureTest,
    ::testing::Values(LoginFailure{"refused", 401, R"({"detail":"Неверный логин или пароль"})",
                                   "Неверный логин или пароль"},
                      LoginFailure{"network", 0, "", ""},
                      LoginFailure{"server", 500, R"({"detail":"Внутренняя ошибка"})",
                                   "Внутренняя ошибка"}),
    [](const auto& info) { return std::string(info.param.name); });

// The login is judged after trimming and the password as typed: "  " is no login, whereas "   " is
// a valid password.
TEST_F(PremiumScreenTest, TheSignInDialogWantsBothFieldsAndTakesABlankPassword) {
  loginAnswers(200, loginResult("anna@example.com"));
  showScreen();
  tester_.tap(tester_.text("Sign in / code"));
  tester_.tap(tester_.text("Sign in with login"));
  struct Case {
    std::string login, password;
    bool accepted;
  };
  // The accepted case has to be last, because it closes the dialog that the other two leave open
  // for the next round.
  const Case cases[] = {{"  ", "pw", false}, {"anna", "", false}, {"anna", "   ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login + "|" + c.password);
    tester_.enterText(tester_.key(ui::Key("login-field")), c.login);
    tester_.enterText(tester_.key(ui::Key("password-field")), c.password);
    tester_.tap(tester_.key(ui::Key("sign-in")));
    EXPECT_EQ(shows("Enter login and password."), !c.accepted);
    EXPECT_EQ(tester_.exists(tester_.key(ui::Key("sign-in"))), !c.accepted);
  }
  settle();
  // Three blanks arrive at the service as three blanks, so the password is not trimmed on its way
  // out either.
  EXPECT_EQ(lastBody("POST", "/app/login"),
            R"({"client_id":")" + slot_ + R"(","email":"anna","password":"   "})");
}

TEST_F(PremiumScreenTest, AScannedTextThatIsNoLoginQrIsSaidSoAndTheDialogStaysUsable) {
  loginAnswers(200, loginResult("anna@example.com"));
  showScreen();
  tester_.tap(tester_.text("Sign in / code"));
  tester_.tap(tester_.text("Sign in with login"));
  // Each text fails in its own way: another scheme, an escape that does not decode to valid UTF-8,
  // a link without a login, and a raw byte that is not valid UTF-8 on its own.
  for (const char* text : {"https://example.com/login?u=anna&p=pw", "skelvan://login?u=a&p=%FF",
                           "skelvan://login?p=only-a-password", "nn:\x8d"}) {
    SCOPED_TRACE(text);
    scanner_->text = text;
    tester_.tap(tester_.text("Scan code"));
    settle();
    EXPECT_FALSE(shows("Scan QR")) << "the scan page is left with the text it read";
    EXPECT_TRUE(shows("This is not a Orvandel Connect login QR")) << screenTexts();
    EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("sign-in"))));
  }
  // One of the refused links did carry a login, "a". The field is still empty, so a refused text
  // is not taken over in part.
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("login-field"))), "");

  // Typing by hand after four refused scans shows that the dialog still works, not just that it is
  // still there.
  tester_.enterText(tester_.key(ui::Key("login-field")), "anna");
  tester_.enterText(tester_.key(ui::Key("password-field")), "pw");
  tester_.tap(tester_.key(ui::Key("sign-in")));
  settle();
  EXPECT_EQ(lastBody("POST", "/app/login"),
            R"({"client_id":")" + slot_ + R"(","email":"anna","password":"pw"})");
  EXPECT_TRUE(settleUntil([&] { return shows("Signed in: anna@example.com"); })) << screenTexts();
}

// What the link carries decides the step: with a login alone the field is filled and the dialog
// stays, with a password as well it signs in without another tap.
TEST_F(PremiumScreenTest, ALoginQrScannedIntoTheSignInDialogFillsItOrSignsIn) {
  loginAnswers(200, loginResult("anna@example.com"));
  showScreen();
  tester_.tap(tester_.text("Sign in / code"));
  tester_.tap(tester_.text("Sign in with login"));
  scanner_->text = "skelvan://login?u=anna";
  tester_.tap(tester_.text("Scan code"));
  settle();
  EXPECT_TRUE(shows("The QR carries the login only — enter the password manually."));
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("login-field"))), "anna");

  // "%2B" is the escape for a plus sign, so the password sent must be "+pw". A decoder that
  // skipped the escape, or turned the plus into a blank, would fail here.
  scanner_->text = "skelvan://login?u=anna&p=%2Bpw";
  tester_.tap(tester_.text("Scan code"));
  settle();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("sign-in"))));
  EXPECT_EQ(lastBody("POST", "/app/login"),
            R"({"client_id":")" + slot_ + R"(","email":"anna","password":"+pw"})");
}

// Signing in to an account that another slot already holds must switch to that slot rather than
// log in a second time.
TEST_F(PremiumScreenTest, ALoginThatAnotherSlotHoldsSwitchesToItWithoutTheService) {
  const std::string other = run(repo().addAccountSlot());
  // Written while the new slot is the active one, so the e-mail belongs to `other`. Only
  // afterwards is slot_ made active again.
  run(repo().setAccountEmail("anna@example.com"));
  run(repo().switchActiveSlot(slot_));
  // The repository was changed directly, so the provider is set by hand. Otherwise the screen
  // could follow a different slot from the one the repository uses.
  tester_.container().read(activeSlotIdProvider.notifier())->setState(slot_);
  account(200, kAccount, other);
  showScreen();
  // Blanks and capitals differ from the stored address, so the match has to ignore both.
  signInWith(" Anna@Example.com ", "pw");
  ASSERT_TRUE(settleUntil([&] { return shows("This account is already added — switched to it"); }));
  EXPECT_EQ(requestsTo("POST", "/app/login"), 0);
  // Repository and provider are checked separately, because a switch has to reach both of them.
  EXPECT_EQ(repo().getOrCreateClientId(), other);
  EXPECT_EQ(tester_.container().read(activeSlotIdProvider), other);
  EXPECT_TRUE(settleUntil([&] { return shows("Devices (2)"); }));
  EXPECT_EQ(repo().listAccountSlots().size(), 2u) << "the legacy slot is never dropped";
}

// The credentials of two slots must not mix: after the second sign-in the first slot still has its
// own e-mail, password and token.
TEST_F(PremiumScreenTest, ASecondSignInInAnotherSlotLeavesTheFirstAccountIntact) {
  loginAnswers(200, loginResult("anna@example.com"));
  showScreen();
  account(200, kAccount);
  signInWith("anna", "first-pw");
  ASSERT_TRUE(settleUntil([&] { return shows("Devices (2)"); }));

  tester_.tap(tester_.tooltip("Accounts"));
  tester_.tap(tester_.text("Add account"));
  settle();
  const std::string second = repo().getOrCreateClientId();
  // If adding an account had not made a new slot active, the replies below would be set for the
  // first slot and the rest of the test would prove nothing.
  ASSERT_NE(second, slot_);
  ASSERT_TRUE(settleUntil([&] { return shows("Create account"); }));
  loginAnswers(200, loginResult("boris@example.com"));
  account(200, R"({"email":"boris@example.com","devices":[]})", second);
  signInWith("boris", "second-pw");
  ASSERT_TRUE(settleUntil([&] { return shows("Devices (0)"); }));

  EXPECT_EQ(repo().getAccountEmail(), "boris@example.com");
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), "second-pw");
  auto slots = repo().listAccountSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].email, "anna@example.com");
  EXPECT_EQ(slots[1].email, "boris@example.com");
  // The first slot keeps its secrets under the plain names, so they are read from the store
  // directly. secret() would now look under the second slot's names.
  EXPECT_EQ(secrets_->entries.at("skelvan.billing.account_password.v1"), "first-pw");
  EXPECT_EQ(secrets_->entries.at("skelvan.billing.access_token.v1"), "acc-1");
  EXPECT_EQ(store_->getString("skelvan.billing.account_email.v1"), "anna@example.com");
  EXPECT_EQ(lastBody("POST", "/app/login"),
            R"({"client_id":")" + second + R"(","email":"boris","password":"second-pw"})");
}

// One way for a code to fail. With an empty `line` the error line has to appear, but its wording
// is left open.
struct CodeCase {
  const char* name;
  int status;
  std::string body;
  std::string line;
};

class PremiumCodeTest : public PremiumScreenTest, public ::testing::WithParamInterface<CodeCase> {};

// Unlike a failed sign-in with a password, a failed code reports in the screen's error line and
// opens no dialog for it.
TEST_P(PremiumCodeTest, ACodeThatFailsSaysWhyInTheErrorLine) {
  const auto& c = GetParam();
  showScreen();
  if (c.status) {
    reply("POST", "/app/identity/link-by-code", c.status, c.body);
  } else {
    service_.server().setBehaviour(test_support::PeerBehaviour::garbage);
  }
  tester_.tap(tester_.text("Sign in / code"));
  tester_.tap(tester_.text("Enter code"));
  tester_.enterText(tester_.key(ui::Key("prompt-field")), " RN-123 ");
  tester_.tap(tester_.text("OK"));
  ASSERT_TRUE(settleUntil([&] { return tester_.exists(tester_.key(ui::Key("premium-error"))); }));
  if (!c.line.empty()) EXPECT_TRUE(shows(c.line));
  EXPECT_EQ(repo().getAccountEmail(), std::nullopt);
  EXPECT_EQ(secret("skelvan.billing.access_token.v1"), std::nullopt);
}

// The 404 is replaced by the app's own sentence, while the 400 shows the service's detail word for
// word. Only the status reported for an unknown code gets the special text.
INSTANTIATE_TEST_SUITE_P(
    Code, PremiumCodeTest,
    ::testing::Values(CodeCase{"expired", 404, R"({"detail":"Code not found"})",
                               "Invalid or expired code. Generate a new one in quessa."},
                      CodeCase{"refused", 400, R"({"detail":"Код уже использован"})",
                               "Код уже использован"},
                      CodeCase{"network", 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// promptText() returns an empty string for a blank field, and linking has to stop there: no
// request is sent. The second round uses a real code with blanks around it.
TEST_F(PremiumScreenTest, ACodeLinksTheAccountAndABlankCodeDoesNothing) {
  reply("POST", "/app/identity/link-by-code", 200,
        R"({"account_email":"anna@example.com","access_token":"acc-2","refresh_token":"r"})");
  showScreen();
  tester_.tap(tester_.text("Sign in / code"));
  tester_.tap(tester_.text("Enter code"));
  tester_.enterText(tester_.key(ui::Key("prompt-field")), "   ");
  tester_.tap(tester_.text("OK"));
  settle();
  EXPECT_EQ(requestsTo("POST", "/app/identity/link-by-code"), 0);

  account(200, kAccount);
  tester_.tap(tester_.text("Sign in / code"));
  tester_.tap(tester_.text("Enter code"));
  tester_.enterText(tester_.key(ui::Key("prompt-field")), " RN-123 ");
  tester_.tap(tester_.text("OK"));
  ASSERT_TRUE(settleUntil([&] { return shows("Account linked to quessa: anna@example.com"); }));
  EXPECT_EQ(lastBody("POST", "/app/identity/link-by-code"),
            R"({"client_id":")" + slot_ + R"(","code":"RN-123"})");
  EXPECT_EQ(secret("skelvan.billing.access_token.v1"), "acc-2");
  // Linking by code brings tokens but no password, so none may be stored for the slot.
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), std::nullopt);
}

// Creation starts from a suggested login and checks the password on the device. The service is the
// one to say whether the login is taken.
TEST_F(PremiumScreenTest, CreatingAnAccountChecksThePasswordAndTheTakenLogin) {
  reply("GET", "/app/suggest-login", 200, R"({"login":"swift-owl"})");
  reply("POST", "/app/account/create", 409, R"({"detail":"login exists"})");
  showScreen();
  tester_.tap(tester_.text("Create account"));
  settle();
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("login-field"))), "swift-owl");
  // Four characters are required after trimming: " abc " is five as typed but three without its
  // blanks, so the field reports an error.
  tester_.enterText(tester_.key(ui::Key("password-field")), " abc ");
  tester_.tap(tester_.key(ui::Key("create")));
  EXPECT_EQ(fieldError("password-field"), "Password is required, minimum 4 characters");
  // An emptied login is allowed. The request below then has no login key at all, and " abcd " goes
  // out as "abcd", which just meets the minimum.
  tester_.enterText(tester_.key(ui::Key("login-field")), "");
  tester_.enterText(tester_.key(ui::Key("password-field")), " abcd ");
  tester_.tap(tester_.key(ui::Key("create")));
  ASSERT_TRUE(
      settleUntil([&] { return shows("That login is already taken — change it and try again."); }));
  EXPECT_EQ(lastBody("POST", "/app/account/create"),
            R"({"client_id":")" + slot_ + R"(","from_google":false,"password":"abcd"})");

  // The second attempt succeeds with "pass", exactly four characters long. The dialog is opened
  // afresh, since the first attempt closed it.
  reply("POST", "/app/account/create", 200,
        R"({"account_email":"swift-owl","access_token":"a","refresh_token":"r"})");
  account(200, R"({"email":"swift-owl","devices":[]})");
  tester_.tap(tester_.text("Create account"));
  settle();
  tester_.enterText(tester_.key(ui::Key("password-field")), "pass");
  tester_.tap(tester_.key(ui::Key("create")));
  ASSERT_TRUE(settleUntil([&] { return shows("Account created: swift-owl"); }));
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), "pass");
  EXPECT_FALSE(store_->containsKey("fs_join_pending")) << "a new account has no files to join";
}

// A 409 whose detail names another account opens a dialog with a way to recover, in place of the
// usual sign-in error.
TEST_F(PremiumScreenTest, ADeviceBoundToAnotherAccountOffersRecovery) {
  loginAnswers(409, R"({"detail":"Устройство привязано к другому аккаунту"})");
  reply("POST", "/app/account/" + slot_ + "/recover-bound", 200,
        R"({"has_email":true,"email_masked":"a***@example.com","email_sent":true})");
  showScreen();
  signInWith("anna", "pw");
  ASSERT_TRUE(settleUntil([&] { return shows("Device is bound to another account"); }));
  // The service's own sentence comes first, then an empty line and the app's advice, so the user
  // sees both.
  EXPECT_TRUE(showsPart("Устройство привязано к другому аккаунту\n\nIf this is your account"));
  tester_.tap(tester_.text("Recover access"));
  ASSERT_TRUE(settleUntil([&] { return showsPart("a***@example.com. Open the link"); }));
  tester_.tap(tester_.text("OK"));
  EXPECT_TRUE(tester_.isEnabled(tester_.text("Sign in / code")));
}

// Starts with an account in place. The e-mail and password are written straight to the repository,
// so no sign-in request is made and request counts start clean.
class PremiumSignedInTest : public PremiumScreenTest {
 protected:
  void SetUp() override {
    run(repo().setAccountEmail("anna@example.com"));
    run(repo().setAccountPassword("held-pw"));
    account(200, kAccount);
    showScreen();
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // device list being there.
    ASSERT_TRUE(settleUntil([&] { return shows("Devices (2)"); }));
  }
  void refreshScreen() {
    invalidateActiveAccount(tester_.container());
    tester_.pump();
    ASSERT_TRUE(settleUntil([&] { return shows("Devices (2)"); }));
  }
  // Answers the open confirmation with yes by its key, which works for any label the question
  // gives the button.
  void confirmYes() {
    tester_.tap(tester_.key(ui::Key("confirm-yes")));
    settle();
  }
};

// Cancel must send nothing. After the confirmation the credentials are gone, but the slot stays in
// the list.
TEST_F(PremiumSignedInTest, SigningOutForgetsTheHeldCredentialsButKeepsTheSlot) {
  reply("POST", "/app/account/" + slot_ + "/logout", 200, "{}");
  tester_.tap(tester_.text("Sign out of account"));
  tester_.tap(tester_.text("Cancel"));
  EXPECT_EQ(requestsTo("POST", "/app/account/" + slot_ + "/logout"), 0);

  tester_.tap(tester_.text("Sign out of account"));
  // Set before the confirmation, because signing out reloads the account and has to find the
  // service no longer knowing it.
  account(404, R"({"detail":"Not Found"})");
  confirmYes();
  ASSERT_TRUE(settleUntil([&] { return shows("Create account"); }));
  EXPECT_TRUE(shows("You have signed out"));
  EXPECT_EQ(repo().getAccountEmail(), std::nullopt);
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), std::nullopt);
  ASSERT_EQ(repo().listAccountSlots().size(), 1u);
  // In the slot list a missing e-mail is an empty string, whereas getAccountEmail() returns none
  // for the same state.
  EXPECT_EQ(repo().listAccountSlots()[0].email, "");
}

// Three device and credential actions run on one screen in a row, so each also starts from the
// error line that the one before may have left.
TEST_F(PremiumSignedInTest, DeviceActionsReportWhatTheServiceSaid) {
  // Another device the service no longer lists.
  reply("DELETE", "/app/account/" + slot_ + "/devices/12", 404, R"({"detail":"gone"})");
  tester_.tap(tester_.tooltip("Delete device"));
  // The question quotes the address because device 12 has no name. It also proves that the tap
  // reached that device and not the current one.
  EXPECT_TRUE(showsPart("\"10.8.0.3\""));
  confirmYes();
  ASSERT_TRUE(settleUntil([&] {
    return shows("This device is no longer in the account — the list has been refreshed.");
  }));

  // Renaming to the same name or to blanks sends nothing.
  for (const char* name : {"laptop", "   "}) {
    // Looked up inside the tile keyed with device id 11, so the tap cannot land on the Rename
    // button of another device.
    tester_.tap(
        tester_.descendant(tester_.key(ui::Key::of(std::int64_t(11))), tester_.tooltip("Rename")));
    tester_.enterText(tester_.key(ui::Key("device-name")), name);
    tester_.tap(tester_.text("Save"));
    settle();
  }
  EXPECT_EQ(requestsTo("PATCH", "/app/account/" + slot_ + "/devices/11"), 0);

  // Mailing the credentials before an e-mail is set.
  reply("POST", "/app/account/" + slot_ + "/email-credentials", 400, R"({"detail":"no email"})");
  tester_.tap(tester_.text("Send login and password to email"));
  // The error line is already on screen from the deletion, so its presence alone proves nothing.
  // The wait also needs the old message to be gone, which begin() takes care of for the new
  // action.
  ASSERT_TRUE(settleUntil([&] {
    return !tester_.exists(tester_.text(
               "This device is no longer in the account — the list has been refreshed.")) &&
           tester_.exists(tester_.key(ui::Key("premium-error")));
  }));
  // The request carries the password this device holds, the one SetUp stored.
  EXPECT_EQ(lastBody("POST", "/app/account/" + slot_ + "/email-credentials"),
            R"({"password":"held-pw"})");
}

// A 409 on deletion means the service keeps the account. The app then asks for a one-time login
// link and opens it in the browser, shows no error line and leaves the stored e-mail alone.
TEST_F(PremiumSignedInTest, DeletingAnAccountTheServiceKeepsOpensTheWebAccountPage) {
  reply("DELETE", "/app/account/" + slot_, 409, R"({"detail":"has subscription"})");
  reply("POST", "/app/account/" + slot_ + "/cabinet-login-token", 200,
        R"({"login_url":"https://cabinet.example/once"})");
  tester_.tap(tester_.text("Permanently delete account on server"));
  confirmYes();
  ASSERT_TRUE(settleUntil([&] { return !browser_->opened.empty(); }));
  EXPECT_EQ(browser_->opened[0], "https://cabinet.example/once");
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("premium-error"))));
  EXPECT_EQ(repo().getAccountEmail(), "anna@example.com");
}

// Both parts are needed: the right wording with status 400 does not count, nor does a 409 with
// another detail.
TEST(BoundAccountTest, OnlyA409ThatNamesAnotherAccount) {
  EXPECT_TRUE(
      isBoundToOtherAccount(BillingApiException("Устройство привязано к другому аккаунту", 409)));
  EXPECT_FALSE(isBoundToOtherAccount(BillingApiException("другому аккаунту", 400)));
  EXPECT_FALSE(isBoundToOtherAccount(BillingApiException("taken", 409)));
}

// The result is random, so one draw could miss a forbidden character by luck. 200 draws of 12
// characters check 2400 of them.
TEST(QrPasswordTest, TwelveCharactersWithoutLookAlikes) {
  for (int i = 0; i < 200; ++i) {
    auto password = randomQrPassword();
    ASSERT_EQ(password.size(), 12u);
    EXPECT_EQ(password.find_first_of("loIO01"), std::string::npos) << password;
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Signs in without typing anything: the screen shows a code, the other device approves it, and the
// login in the pairing record is applied as if it came from the sign-in dialog.
TEST_F(PremiumScreenTest, QrPairingSignsInWithTheLoginTheOtherDeviceApproved) {
  auto& pairing = service_.servePairing();
  showScreen();
  tester_.tap(tester_.text("Sign in with a QR code"));
  ASSERT_TRUE(settleUntil([&] { return !pairing.codes().empty(); }));
  account(200, kAccount);
  // The code is known only once the screen has asked for one, hence the wait above. The account
  // reply is already in place for the reload that follows the approval.
  pairing.settle(pairing.codes()[0].code, R"({"status":"pending","login":{
      "device":{"device_id":13,"client_id":"c","ip":"10.8.0.4","public_key":"pk="},
      "account_email":"anna@example.com","access_token":"access-9","refresh_token":"r-9"}})");
  ASSERT_TRUE(settleUntil([&] {
    // Each try also pumps 500 ms, so work of the pairing page that waits on time can go on while
    // the test waits.
    tester_.pump(std::chrono::milliseconds(500));
    return shows("Signed in: anna@example.com");
  })) << screenTexts();
  EXPECT_TRUE(settleUntil([&] { return shows("Devices (2)"); }));
  EXPECT_EQ(repo().getAccountEmail(), "anna@example.com");
  EXPECT_EQ(secret("skelvan.billing.access_token.v1"), "access-9");
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), std::nullopt)
      << "pairing carries no password";
  // Pairing joins an existing account, so the folder flag is set just as after a sign-in with a
  // password. Creating an account leaves it unset.
  EXPECT_EQ(store_->getBool("fs_join_pending"), true);
}

// Without a held password the QR cannot carry one, so the user is asked first. The three rounds
// cover declining, a password the service refuses and one it accepts.
TEST_F(PremiumSignedInTest, ALoginQrWithoutAHeldPasswordAsksForOneOrCarriesTheLoginAlone) {
  run(repo().setAccountPassword(std::nullopt));
  refreshScreen();
  // "Login only": the login alone, with its caption.
  tester_.tap(tester_.tooltip("Show QR to sign in on another device"));
  ASSERT_TRUE(shows("Password for QR sign-in"));
  // The field is filled in advance with a suggestion of 12 characters, the length
  // randomQrPassword() produces.
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("qr-password"))).size(), 12u);
  tester_.tap(tester_.text("Login only"));
  ASSERT_TRUE(settleUntil([&] { return showsPart("The QR carries the login."); }));
  tester_.tap(tester_.text("Done"));

  // A password the service refuses: the login-only QR again, and why in the error line.
  reply("POST", "/app/account/" + slot_ + "/password", 400, R"({"detail":"too weak"})");
  tester_.tap(tester_.tooltip("Show QR to sign in on another device"));
  // The suggestion is sent unedited. After the refusal the user still gets a QR, with the login
  // alone, and finds the reason in the error line once it is closed.
  tester_.tap(tester_.text("Set password"));
  ASSERT_TRUE(settleUntil([&] { return showsPart("The QR carries the login."); }));
  tester_.tap(tester_.text("Done"));
  EXPECT_TRUE(settleUntil([&] { return shows("too weak"); }));
  // A password the service did not accept must not be stored, or the card would show one that does
  // not work.
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), std::nullopt);

  // An accepted one goes into the keyring and the QR.
  reply("POST", "/app/account/" + slot_ + "/password", 200, "{}");
  tester_.tap(tester_.tooltip("Show QR to sign in on another device"));
  // The blanks around the text are trimmed before use: the store below holds "chosen-pw".
  tester_.enterText(tester_.key(ui::Key("qr-password")), " chosen-pw ");
  tester_.tap(tester_.text("Set password"));
  // The caption differs from the login-only one, which is how the test tells that this QR also
  // carries the password.
  ASSERT_TRUE(settleUntil([&] { return showsPart("Scan this QR on another device"); }));
  EXPECT_EQ(secret("skelvan.billing.account_password.v1"), "chosen-pw");
}

}  // namespace
}  // namespace app
