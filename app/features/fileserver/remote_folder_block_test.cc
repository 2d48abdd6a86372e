#include "app/features/fileserver/remote_folder_block.h"

#include "app/features/fileserver/file_server_screen_fixture.h"
#include "ui/theme/theme.h"

namespace app {
namespace {

using testing::freePort;
using ::testing::HasSubstr;

class RemoteFolderBlockTest : public testing::FileServerScreenFixture {
 protected:
  void showBlock() {
    show([] {
      return ui::Scaffold(
          {.body = ui::SingleChildScrollView({.child = ui::make<RemoteFolderAccessBlock>()})});
    });
  }

  // The state is captured by value, as the screen may be built again after this returns. The
  // callbacks do nothing: these tests check that the buttons are there, not what they start.
  void showSubtitle(FileServerState state) {
    show([state] {
      return ui::Scaffold({.body = SyncSubtitle(
                               state, [] {}, [] {})});
    });
  }

  // All three forms of the subtitle give their text this one key, so the lookup works whichever is
  // shown.
  const ui::render::Node& subtitle() { return tester_.node(tester_.key(ui::Key("sync-subtitle"))); }
  // Relies on the style having a colour, which holds because the subtitle's style falls back to
  // the muted one.
  std::uint32_t subtitleColour() {
    return std::uint32_t(subtitle().props.find("style")->find(ui::Value("color"))->asInt());
  }
};

TEST_F(RemoteFolderBlockTest, RunningPassesShowAPercentageFrom256KiB) {
  // 200 KiB is below the threshold, so no share is shown; 440401 of 1048576 bytes rounds to 42%; 3
  // MiB done of 1 MiB is held at 100%.
  struct Case {
    std::int64_t done, total;
    const char* text;
    std::optional<double> bar;
  } cases[] = {{100 << 10, 200 << 10, "Syncing…", std::nullopt},
               {(1 << 20) * 42 / 100, 1 << 20, "Syncing… 42%", 0.42},
               {3 << 20, 1 << 20, "Syncing… 100%", 1.0}};
  for (const auto& c : cases) {
    FileServerState state;
    state.syncing = true;
    state.syncDoneBytes = c.done;
    state.syncTotalBytes = c.total;
    showSubtitle(state);
    EXPECT_EQ(subtitle().props.getString("text"), c.text);
    auto shown = shownSyncProgress(state);
    ASSERT_EQ(shown.has_value(), c.bar.has_value()) << c.text;
    if (c.bar) EXPECT_NEAR(*shown, *c.bar, 0.01);
    // The bar is there in all three cases, including the one without a share.
    EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("sync-progress"))));
  }
}

TEST_F(RemoteFolderBlockTest, LastPassTextsByKind) {
  // The colour checks hold only while the fixture draws with this same seed and brightness.
  const auto scheme =
      ui::ThemeData::fromSeed(ui::Color(0xFF6750A4), ui::Brightness::light).colorScheme;
  // The last column is the expected verdict of isSyncProblem, seen through the colour and the line
  // limit. The two final rows are failures that still keep the muted look.
  struct Case {
    SyncInfoKind kind;
    const char* part;
    bool problem;
  } cases[] = {
      {SyncInfoKind::none, "Files in My Folder sync with your other devices", false},
      {SyncInfoKind::folderContentsVanished, "lost almost all of its files", true},
      {SyncInfoKind::folderSharedWithOtherAccount, "shared with another account", true},
      {SyncInfoKind::deviceNotRecognized, "not recognised", true},
      {SyncInfoKind::deviceRemovedFromAccount, "removed from the account", false},
      {SyncInfoKind::stalled, "stalled", false},
  };
  for (const auto& c : cases) {
    FileServerState state;
    state.syncInfo.kind = c.kind;
    showSubtitle(state);
    EXPECT_THAT(subtitle().props.getString("text"), HasSubstr(c.part));
    EXPECT_EQ(subtitle().props.getInt("maxLines"), c.problem ? 3 : 2) << c.part;
    EXPECT_EQ(subtitleColour(), c.problem ? scheme.error.argb : scheme.onSurfaceVariant.argb)
        << c.part;
    // No case has errors in its list, so even a problem offers no error button.
    EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("sync-errors"))));
  }
}

TEST_F(RemoteFolderBlockTest, ErrorsOfADonePassOfferTheListAndARescan) {
  FileServerState state;
  state.syncInfo = {.kind = SyncInfoKind::done, .peers = 2, .uploaded = 3, .downloaded = 1};
  // Three entries, hence the 3 on the button below.
  state.syncErrors = {"a.txt: gone", "b.txt: denied", "c.txt: too big"};
  showSubtitle(state);
  EXPECT_THAT(subtitle().props.getString("text"), HasSubstr("2"));
  EXPECT_TRUE(tester_.exists(tester_.text("Errors (3)")));
  EXPECT_TRUE(tester_.exists(tester_.text("Rescan all")));
}

TEST_F(RemoteFolderBlockTest, StoppedServerShowsOnlyTheOpenButton) {
  // A folder of the test's own and a free port, so that the start further down does not depend on
  // what else the machine runs.
  finish(controller()->setRoot(folder_.string()));
  finish(controller()->setPort(freePort()));
  showBlock();
  EXPECT_TRUE(tester_.exists(tester_.text("Open remote access")));
  // The internet switch is on screen but disabled, whereas the sync switch and the trash row are
  // absent altogether.
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("folder-internet"))));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("folder-sync"))));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("fs-trash"))));

  tester_.tap(tester_.key(ui::Key("folder-open")));
  ASSERT_TRUE(waitFor([this] { return controller()->state().running; }))
      << controller()->state().error.value_or("");
  // The wait above looks at the controller, not at the screen; this gives the block time to
  // rebuild before its texts are checked.
  settle();
  EXPECT_TRUE(tester_.exists(tester_.text("Close folder access")));
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("fs-trash"))));
}

// Two rounds through the same dialog: the service first refuses the new password, which must leave
// the old one in use, and then accepts it.
TEST_F(RemoteFolderBlockTest, ANewPasswordGoesThroughTheServiceFirst) {
  runServer();
  showBlock();
  // The account's file password restarts the server once.
  ASSERT_TRUE(waitFor([this] {
    return controller()->state().config.password == "dav-secret-1" &&
           tester_.exists(tester_.key(ui::Key("folder-change-password")));
  }));
  // Taken only after the account's password has arrived; read earlier, it could be the one from
  // before that restart, and the comparisons below would prove nothing.
  const std::string old = controller()->state().config.password;

  service_.setJsonReply("POST", std::string("/app/account/") + kSlot + "/fs-settings", 500,
                        R"({"detail": "down"})");
  tester_.tap(tester_.key(ui::Key("folder-change-password")));
  // Draws the confirmation dialog, without which the next tap would find no button.
  tester_.pump();
  tester_.tap(tester_.key(ui::Key("change-password-yes")));
  ASSERT_TRUE(
      waitFor([this] { return tester_.exists(tester_.textContaining("Couldn't do that: ")); }));
  // The failed save has not touched the controller's password.
  EXPECT_EQ(controller()->state().config.password, old);

  service_.setJsonReply("POST", std::string("/app/account/") + kSlot + "/fs-settings", 200, "{}");
  // An account that holds no file password: its reload keeps whatever the server has.
  service_.setJsonReply("GET", std::string("/app/account/") + kSlot, 200, R"({
    "email": "anna@example.com",
    "devices": [{"device_id": 11, "name": "laptop", "ip": "10.8.0.2", "is_current": true}]})");
  tester_.tap(tester_.key(ui::Key("folder-change-password")));
  tester_.pump();
  tester_.tap(tester_.key(ui::Key("change-password-yes")));
  ASSERT_TRUE(
      waitFor([this] { return tester_.exists(tester_.textContaining("Password changed")); }));
  // Read after the success message, so the controller must have the new password by the time the
  // user is told.
  const std::string fresh = controller()->state().config.password;
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh.size(), 16u);
  // The refused round may have left a post as well, so the last one is checked: the service must
  // have been sent the very password that the controller now uses.
  auto posts = fsSettingsPosts();
  ASSERT_FALSE(posts.empty());
  EXPECT_THAT(posts.back().body, HasSubstr("\"fs_password\":\"" + fresh + "\""));
}

}  // namespace
}  // namespace app
