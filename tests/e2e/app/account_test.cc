// The account screen in the real program under a virtual display, against the service's
// stand-in on loopback and a real secret store (gnome-keyring on the test's private bus): a
// wrong password, signing in, the password kept in the keyring and nowhere in the settings,
// switching account slots from the title bar's menu, and signing out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_program.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSlot = "5e1c0a3d-8b2f-4c6e-9d71-2a4b6c8e0f13";
constexpr const char* kPasswordEntry = "skelvan.billing.account_password.v1";
constexpr const char* kAccount = R"({"email":"anna@example.com","has_password":true,"devices":[
  {"device_id":11,"name":"laptop","ip":"10.8.0.2","created_at":"2024-05-01T10:00:00Z",
   "is_current":true},
  {"device_id":12,"name":"phone","ip":"10.8.0.3","created_at":"2024-05-02T10:00:00Z"}]})";

class AccountTest : public ::testing::Test {
 protected:
  AccountTest() {
    startUnlockedKeyring();
    dir_ = fs::temp_directory_path() / ("account-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support_);
    std::ofstream(support_ / "settings.json")
        << R"({"skelvan.accounts.legacy_client_id.v1":")" << kSlot
        << R"(","skelvan.app.data_notice_seen.v1":true})";
    service_.setJsonReply("GET", std::string("/app/devices/") + kSlot, 200,
                          R"({"device_id":11,"client_id":"x","ip":"10.8.0.2","public_key":"pk="})");
  }
  ~AccountTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  void start() {
    pid_t pid = launch(
        {"SKELVAN_TEST_API=" + service_.baseUrl(), "SKELVAN_TEST_CA=" + (dir_ / "ca.pem").string(),
         "SKELVAN_TEST_DIR=" + dir_.string()},
        (dir_ / "output").string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([] { return !findWindow().empty(); }, 30s)) << output();
  }
  void command(const std::string& line) {
    std::ofstream(dir_ / "commands", std::ios::app) << line << '\n';
  }
  std::string lastTexts() {
    std::ifstream report(dir_ / "report");
    std::string line, last;
    while (std::getline(report, line)) {
      if (line.rfind("texts", 0) == 0) last = line;
    }
    return last;
  }
  // Waits until the window shows the text.
  bool showing(const std::string& text) {
    return waitUntil([&] { return lastTexts().find("| " + text) != std::string::npos; }, 20s);
  }
  std::string output() { return readAll(dir_ / "output") + "\n" + lastTexts(); }
  std::string settings() { return readAll(support_ / "settings.json"); }
  std::string keyring(const std::string& entry) {
    return run("secret-tool lookup name " + entry + " 2>/dev/null");
  }
  void signIn(const std::string& password) {
    command("tap Sign in / code");
    ASSERT_TRUE(showing("Sign in with login")) << output();
    command("tap Sign in with login");
    ASSERT_TRUE(showing("Sign in with a different login")) << output();
    command("type Email or login\tanna");
    command("type Password\t" + password);
    command("tap Sign in");
  }

  WindowManager wm_;
  test_support::FakeBillingService service_;
  fs::path dir_;
  fs::path support_;
};

TEST_F(AccountTest, SignInKeepsThePasswordInTheKeyringAndSlotsSwitchFromTheTitleBar) {
  const std::string account = std::string("/app/account/") + kSlot;
  service_.setJsonReply("GET", account, 404, R"({"detail":"Not Found"})");
  service_.setJsonReply("POST", "/app/login", 401, R"({"detail":"Неверный логин или пароль"})");
  start();
  command("rail 0");  // the account section
  ASSERT_TRUE(showing("Create account")) << output();

  // A wrong password: the service's message, and nothing stored.
  signIn("wrong-pw");
  ASSERT_TRUE(showing("Неверный логин или пароль")) << output();
  command("tap GOT IT");
  EXPECT_EQ(keyring(kPasswordEntry), "");
  EXPECT_EQ(settings().find("anna@example.com"), std::string::npos) << settings();

  // The right one: the account with its devices.
  service_.setJsonReply(
      "POST", "/app/login", 200,
      R"({"device":{"device_id":11,"client_id":"x","ip":"10.8.0.2","public_key":"pk="},)"
      R"("account_email":"anna@example.com","access_token":"tok-a","refresh_token":"tok-r"})");
  service_.setJsonReply("GET", account, 200, kAccount);
  signIn("s3cret-pw");
  ASSERT_TRUE(showing("Devices (2)")) << output();
  EXPECT_TRUE(showing("laptop"));
  EXPECT_TRUE(showing("phone"));
  EXPECT_EQ(keyring(kPasswordEntry), "s3cret-pw");
  EXPECT_EQ(keyring("skelvan.billing.access_token.v1"), "tok-a");
  ASSERT_TRUE(waitUntil([&] { return settings().find("anna@example.com") != std::string::npos; }));
  for (const char* secret : {"s3cret-pw", "tok-a", "tok-r"}) {
    EXPECT_EQ(settings().find(secret), std::string::npos) << secret << " in " << settings();
  }

  // A second slot from the title bar's menu: signed out, and the active slot stored.
  command("tip Accounts");
  ASSERT_TRUE(showing("Add account")) << output();
  command("tap Add account");
  ASSERT_TRUE(showing("Create account")) << output();
  ASSERT_TRUE(waitUntil([&] {
    return settings().find(std::string(R"("skelvan.accounts.active.v1":")") + kSlot) ==
           std::string::npos;
  })) << settings();
  // Back to the first slot: its account again.
  command("tip Accounts");
  ASSERT_TRUE(showing("anna@example.com")) << output();
  command("tap anna@example.com");
  ASSERT_TRUE(showing("Devices (2)")) << output();
  EXPECT_TRUE(waitUntil([&] {
    return settings().find(std::string(R"("skelvan.accounts.active.v1":")") + kSlot) !=
           std::string::npos;
  })) << settings();

  // Signing out: the signed-out view, and the password gone from the keyring.
  service_.setJsonReply("POST", account + "/logout", 200, "{}");
  command("tap Sign out of account");
  ASSERT_TRUE(showing("Sign out of account?")) << output();
  service_.setJsonReply("GET", account, 404, R"({"detail":"Not Found"})");
  command("tap Sign out");
  ASSERT_TRUE(showing("Create account")) << output();
  EXPECT_TRUE(waitUntil([&] { return keyring(kPasswordEntry).empty(); }));
}

}  // namespace
}  // namespace gtk_e2e
