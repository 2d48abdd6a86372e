#include "app/features/fileserver/folder_share_sheet.h"

#include "app/features/fileserver/file_server_screen_fixture.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(FolderShareSheet, SubfolderLinksAreThoseBelowSortedBySubpath) {
  FileServerState state;
  for (const char* sub : {"c", "a/b", "a", "ab"}) {
    state.shares.push_back({.id = std::string("id-") + sub, .subpath = sub, .token = "t"});
  }
  auto subpaths = [](const std::vector<FolderShare>& shares) {
    std::vector<std::string> out;
    for (const auto& s : shares) out.push_back(s.subpath);
    return out;
  };
  EXPECT_EQ(subpaths(subfolderShares(state, "", "")),
            (std::vector<std::string>{"a", "a/b", "ab", "c"}));
  EXPECT_EQ(subpaths(subfolderShares(state, "a", "id-a")), (std::vector<std::string>{"a/b"}));
  EXPECT_TRUE(subfolderShares(state, "c", "id-c").empty());
}

class FolderShareSheetTest : public testing::FileServerScreenFixture {
 protected:
  bool readOnlyShown() {
    return tester_.isChecked(
        tester_.descendant(tester_.key(ui::Key("share-read-only")), tester_.kind("switch")));
  }
  // The share's link once its agent reports a connection, else "Connecting…".
  bool showsLinkOrConnecting() {
    const auto& shares = controller()->state().shares;
    return tester_.exists(tester_.text("Connecting…")) ||
           (!shares.empty() &&
            tester_.exists(tester_.text(controller()->state().shareUrl(shares[0]))));
  }
  FolderShareSheetTest() {
    // No preferred relay: nothing is looked up outside loopback.
    service_.setJsonReply("GET", std::string("/app/account/") + kSlot, 200, R"({
      "email": "anna@example.com",
      "devices": [{"device_id": 11, "name": "laptop", "ip": "10.8.0.2", "is_current": true}]})");
  }

  void openSheet(const fs::path& path) {
    show([path] {
      return ui::make<ui::Consumer>([path](ui::BuildContext& context, ui::WidgetRef&) {
        return ui::Column(ui::FlexArgs{
            .children = {ui::TextButton({.onPressed =
                                             [path, page = ui::SafeContext(context)] {
                                               ui::spawnFor(page, [path](ui::SafeContext c) {
                                                 return openShareSheet(c, path.string());
                                               });
                                             },
                                         .child = ui::Text("share"),
                                         .key = ui::Key("share")}),
                         ShareLinksPanel()},
            .mainAxisSize = ui::MainAxisSize::min});
      });
    });
    tester_.tap(tester_.key(ui::Key("share")));
    settle();
  }
};

TEST_F(FolderShareSheetTest, TheRootShowsTheServerWideSwitchEvenWithoutAShare) {
  runServer();
  openSheet(folder_);
  EXPECT_TRUE(tester_.exists(tester_.text("My folder")));
  EXPECT_TRUE(tester_.exists(tester_.key(ui::Key("share-read-only"))));
  EXPECT_FALSE(readOnlyShown());
  EXPECT_TRUE(tester_.exists(tester_.textContaining("The main folder is already accessible")));
  tester_.tap(tester_.key(ui::Key("share-read-only")));
  EXPECT_TRUE(waitFor([this] { return controller()->state().config.readOnly && readOnlyShown(); }));
}

TEST_F(FolderShareSheetTest, ASubFolderGoesFromNoShareToConnectingAndBack) {
  fs::create_directories(folder_ / "docs");
  runServer();
  openSheet(folder_ / "docs");
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-read-only"))));
  EXPECT_TRUE(tester_.exists(tester_.textContaining("isn’t shared yet")));

  tester_.tap(tester_.key(ui::Key("share-open")));
  ASSERT_TRUE(waitFor([this] { return showsLinkOrConnecting(); }))
      << ::testing::PrintToString(tester_.texts());
  ASSERT_EQ(controller()->state().shares.size(), 1u);
  EXPECT_TRUE(controller()->state().shares[0].readOnly);
  EXPECT_TRUE(readOnlyShown());
  const std::string token = controller()->state().shares[0].token;

  tester_.tap(tester_.key(ui::Key("share-refresh")));
  tester_.pump();
  tester_.tap(tester_.key(ui::Key("share-refresh-no")));
  settle();
  EXPECT_EQ(controller()->state().shares[0].token, token);

  tester_.tap(tester_.key(ui::Key("share-close")));
  ASSERT_TRUE(waitFor([this] { return controller()->state().shares.empty(); }));
  settle();
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-close"))));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("share-links-panel"))));
}

}  // namespace
}  // namespace app
