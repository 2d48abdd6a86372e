#include "app/features/fileserver/file_server_content.h"

#include <set>

#include "app/features/fileserver/connection_links.h"
#include "app/features/fileserver/file_server_account.h"
#include "app/features/fileserver/file_server_screen_fixture.h"
#include "app/features/fileserver/trash_tile.h"
#include "ui/widgets/structure.h"

namespace app {
namespace {

using testing::freePort;
using ::testing::HasSubstr;

// ---- Tables of the pure parts ----

TEST(FileServerTexts, TrashSizes) {
  struct Case {
    std::int64_t bytes;
    const char* shown;
  } cases[] = {{0, "0"},         {-5, "0"},        {1023, "1023 Б"},       {1024, "1.0 КБ"},
               {1536, "1.5 КБ"}, {10240, "10 КБ"}, {5LL << 40, "5120 ГБ"}, {3LL << 20, "3.0 МБ"}};
  for (const auto& c : cases) EXPECT_EQ(formatTrashSize(c.bytes), c.shown) << c.bytes;
}

TEST(FileServerTexts, CredentialsArePercentEncodedAfterTheScheme) {
  EXPECT_EQ(linkWithCredentials("http://192.168.1.5:8080/", "skelvan", "a@b:c/d"),
            "http://skelvan:a%40b%3Ac%2Fd@192.168.1.5:8080/");
  EXPECT_EQ(linkWithCredentials("https://r.example/fs/t/", "й x", "-_.!~*'()"),
            "https://%D0%B9%20x:-_.!~*'()@r.example/fs/t/");
  EXPECT_EQ(linkWithCredentials("no-scheme", "u", "p"), "no-scheme");
}

TEST(FileServerTexts, GeneratedPasswordsAvoidLookAlikes) {
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    auto password = generateFsPassword(secureDrawBelow);
    ASSERT_EQ(password.size(), 16u);
    EXPECT_EQ(password.find_first_of("loIO01"), std::string::npos) << password;
    seen.insert(password.begin(), password.end());
  }
  EXPECT_EQ(seen.size(), 56u);  // every letter of the alphabet turns up
  // The draw picks by index: the ends of the alphabet.
  EXPECT_EQ(generateFsPassword([](std::int64_t) { return 0; }), std::string(16, 'a'));
  EXPECT_EQ(generateFsPassword([](std::int64_t bound) { return bound - 1; }), std::string(16, '9'));
}

TEST(FileServerTexts, DropDownsShowKnownChoicesOnly) {
  EXPECT_EQ(autoOffValue(45), 0);
  EXPECT_EQ(autoOffValue(120), 120);
  EXPECT_EQ(shownTrashRetention(7), 3);
  EXPECT_EQ(shownTrashRetention(0), 0);
  EXPECT_EQ(shownTrashRetention(90), 90);
}

TEST(AccountVerdicts, Table) {
  auto device = [](std::int64_t id, bool current, std::optional<std::string> name = {}) {
    return BillingAccountDevice{.deviceId = id, .name = std::move(name), .isCurrent = current};
  };
  struct Case {
    const char* what;
    std::optional<BillingAccount> account;
    bool failed;
    AccountVerdict verdict;
    const char* key;
  } cases[] = {
      {"load failed", BillingAccount{.email = "a@x"}, true, AccountVerdict::unreachable, ""},
      {"no account", std::nullopt, false, AccountVerdict::disowned, ""},
      {"no e-mail", BillingAccount{.devices = {device(3, true)}}, false, AccountVerdict::disowned,
       "d3"},
      {"no current device", BillingAccount{.email = "a@x", .devices = {device(3, false)}}, false,
       AccountVerdict::disowned, ""},
      {"no devices", BillingAccount{.email = "a@x"}, false, AccountVerdict::ok, ""},
      {"current device",
       BillingAccount{.email = "a@x", .devices = {device(2, false), device(17, true)}}, false,
       AccountVerdict::ok, "d17"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accountVerdictOf(c.account, c.failed), c.verdict) << c.what;
    EXPECT_EQ(accountDeviceKey(c.account), c.key) << c.what;
  }
  EXPECT_EQ(accountDeviceName(BillingAccount{.devices = {device(1, true, "  desk  ")}}), "desk");
  EXPECT_EQ(accountDeviceName(BillingAccount{.devices = {device(1, true, "   ")}}), "");
}

// ---- The panel over the slot's real file server on loopback ----

class FileServerPanelTest : public testing::FileServerScreenFixture {
 protected:
  void show() {
    FileServerScreenFixture::show([] {
      return ui::Scaffold(
          {.body = ui::SingleChildScrollView({.child = ui::make<FileServerContent>()})});
    });
  }
  void saveCreds(const std::string& user, const std::string& password, const std::string& port) {
    tester_.enterText(tester_.key(ui::Key("fs-user")), user);
    tester_.enterText(tester_.key(ui::Key("fs-password")), password);
    tester_.enterText(tester_.key(ui::Key("fs-port")), port);
    tester_.tap(tester_.key(ui::Key("fs-save")));
    waitFor([this] {
      return tester_.exists(tester_.text("Saved")) ||
             tester_.exists(tester_.textContaining("Couldn't do that")) ||
             tester_.exists(tester_.text("Username and password are required"));
    });
    settle();
  }
};

TEST_F(FileServerPanelTest, SavedCredentialsReachTheServiceAndTheServer) {
  runServer();
  show();
  ASSERT_TRUE(waitFor([this] { return controller()->state().accountLogin == "anna@example.com"; }));
  // As the service answers once it took the password.
  service_.setJsonReply("GET", std::string("/app/account/") + kSlot, 200, R"({
    "email": "anna@example.com", "fs_dav_secret": "n3w@pa:ss/x",
    "devices": [{"device_id": 11, "name": "laptop", "ip": "10.8.0.2", "is_current": true}]})");
  const int port = freePort();
  saveCreds("  bob  ", "n3w@pa:ss/x", std::to_string(port));

  auto posts = fsSettingsPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(posts[0].body, HasSubstr(R"("fs_password":"n3w@pa:ss/x")"));
  EXPECT_TRUE(tester_.exists(tester_.text("Saved")));
  const auto& state = controller()->state();
  EXPECT_EQ(state.config.username, "bob");
  EXPECT_EQ(state.boundPort, port);
  EXPECT_EQ(propfind(port, "bob", "n3w@pa:ss/x"), "207");
  EXPECT_EQ(propfind(port, "bob", "wrong"), "401");
}

TEST_F(FileServerPanelTest, ARefusedPasswordChangesOnlyNameAndPort) {
  runServer();
  show();
  const std::string old = controller()->state().config.password;
  service_.setJsonReply("POST", std::string("/app/account/") + kSlot + "/fs-settings", 500,
                        R"({"detail": "down"})");
  const int port = freePort();
  saveCreds("carol", "never-stored", std::to_string(port));

  EXPECT_TRUE(tester_.exists(tester_.textContaining("Couldn't do that: ")));
  EXPECT_FALSE(tester_.exists(tester_.text("Saved")));
  const auto& state = controller()->state();
  EXPECT_EQ(state.config.password, old);
  EXPECT_EQ(state.config.username, "carol");
  EXPECT_EQ(propfind(port, "carol", old), "207");
  EXPECT_EQ(propfind(port, "carol", "never-stored"), "401");
}

TEST_F(FileServerPanelTest, EmptyFieldsAndBadPortsSaveNothingOrKeepThePort) {
  runServer();
  show();
  const int port = controller()->state().config.port;
  saveCreds("", "x", "9000");
  EXPECT_TRUE(tester_.exists(tester_.text("Username and password are required")));
  EXPECT_TRUE(fsSettingsPosts().empty());
  for (const char* bad : {"0", "70000", "abc", "-1"}) {
    saveCreds("dave", "pw", bad);
    EXPECT_EQ(controller()->state().config.port, port) << bad;
  }
}

TEST_F(FileServerPanelTest, AFolderFromTheChooserBecomesTheRoot) {
  show();
  const auto chosen = (dir_.path() / "picked").string();
  std::filesystem::create_directories(chosen);
  EXPECT_CALL(tester_.platform().method(platform::kFileChooserChannel, "openFolder"), Call)
      .WillOnce(::testing::Return(ui::Value(std::string("content://x/y"))))
      .WillOnce(::testing::Return(ui::Value(chosen)));
  tester_.tap(tester_.key(ui::Key("fs-choose-folder")));
  settle();
  EXPECT_TRUE(tester_.exists(tester_.textContaining("isn't directly accessible")));
  tester_.tap(tester_.key(ui::Key("fs-choose-folder")));
  EXPECT_TRUE(waitFor([&] { return controller()->state().config.rootPath == chosen; }));
  EXPECT_TRUE(tester_.exists(tester_.text(chosen)));
  EXPECT_TRUE(waitFor([&] { return std::ranges::count(sendToScriptRoots_, chosen) == 1; }));
}

TEST_F(FileServerPanelTest, TheAccountIsAppliedOnceLoaded) {
  show();
  EXPECT_TRUE(waitFor([this] { return controller()->state().accountLogin == "anna@example.com"; }));
  const auto& state = controller()->state();
  EXPECT_EQ(state.accountLogin, "anna@example.com");
  EXPECT_EQ(state.deviceKey, "d11");
  EXPECT_EQ(state.deviceName, "laptop");
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("fs-this-device"))));
}

TEST_F(FileServerPanelTest, RenamingThisDeviceSendsOnlyANewName) {
  show();
  ASSERT_TRUE(waitFor([this] { return tester_.exists(tester_.key(ui::Key("fs-this-device"))); }));
  const std::string path = std::string("/app/account/") + kSlot + "/devices/11";
  service_.setJsonReply(
      "PATCH", path, 200,
      R"({"device_id": 11, "name": "desk", "ip": "10.8.0.2", "created_at": "2024-05-01T10:00:00Z"})");
  auto patches = [&] {
    int n = 0;
    for (const auto& r : service_.server().requests()) n += r.method == "PATCH" && r.target == path;
    return n;
  };
  for (const char* same : {"laptop", "   "}) {
    tester_.tap(tester_.tooltip("Rename device"));
    tester_.pump();
    tester_.enterText(tester_.key(ui::Key("device-name")), same);
    tester_.tap(tester_.key(ui::Key("device-name-save")));
    settle();
  }
  EXPECT_EQ(patches(), 0);
  tester_.tap(tester_.tooltip("Rename device"));
  tester_.pump();
  tester_.enterText(tester_.key(ui::Key("device-name")), "  desk ");
  tester_.tap(tester_.key(ui::Key("device-name-save")));
  ASSERT_TRUE(waitFor([this] { return tester_.exists(tester_.text("Saved")); }));
  EXPECT_EQ(patches(), 1);
  for (const auto& r : service_.server().requests()) {
    if (r.method == "PATCH") EXPECT_THAT(r.body, HasSubstr(R"("name":"desk")"));
  }
}

}  // namespace
}  // namespace app
