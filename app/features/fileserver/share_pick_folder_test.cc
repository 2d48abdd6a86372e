/*
 * Checks the picker at two levels: the path and listing helpers directly, the listing against a
 * temporary directory, and then the whole screen driven by taps. The screen tests open the picker
 * from a button, walk or create folders in the fixture's directory, and read both the subtitle and
 * the result that comes back. They settle after each move so that the state is up to date before
 * it is checked.
 */
#include "app/features/fileserver/share_pick_folder.h"

#include "app/features/fileserver/file_server_screen_fixture.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The cases cover each step of the cleaning: outer spaces, forbidden characters, and dot pairs at
// the start and in the middle. In "..." the first two dots go as a pair and the third stays.
TEST(SharePick, FolderNamesLoseWhatNoFileSystemTakes) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {{"  a/b:c  ", "abc"}, {"..secret", "secret"},         {"...", "."},
               {"*?\"<>|\\", ""},    {"Photos 2024", "Photos 2024"}, {"a..b", "ab"}};
  for (const auto& c : cases) EXPECT_EQ(share_pick::sanitize(c.typed), c.kept) << c.typed;
}

TEST(SharePick, PathsBelowTheRoot) {
  EXPECT_EQ(share_pick::join("/r", "x"), "/r/x");
  // A root ending in a slash must not give a double one.
  EXPECT_EQ(share_pick::join("/r/", "x"), "/r/x");
  EXPECT_EQ(share_pick::crumbs("/r", "/r", "My folder"), "My folder");
  EXPECT_EQ(share_pick::crumbs("/r", "/r/Photos/2024", "My folder"), "My folder / Photos / 2024");
  // Going up from the root stays at the root.
  EXPECT_EQ(share_pick::up("/r", "/r"), "/r");
  EXPECT_EQ(share_pick::up("/r", "/r/a"), "/r");
  EXPECT_EQ(share_pick::up("/r", "/r/a/b"), "/r/a");
}

TEST(SharePick, HiddenFoldersOnlyWhenAsked) {
  testing::TempDir dir{"share-pick"};
  // "A" beside "b" and "c" shows that case does not decide the order, and "Thumbs.db" that a name
  // can be hidden without a leading dot.
  for (const char* name : {"b", "A", ".git", "Thumbs.db", "c"}) fs::create_directories(dir / name);
  // A plain file must not be listed, while the link to a folder must be, since the listing follows
  // links.
  std::ofstream(dir / "file.txt") << "x";
  fs::create_directory_symlink(dir / "c", dir / "link");
  auto names = [](const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
  };
  EXPECT_EQ(names(share_pick::listFolders(dir.path().string(), false)),
            (std::vector<std::string>{"A", "b", "c", "link"}));
  EXPECT_EQ(names(share_pick::listFolders(dir.path().string(), true)),
            (std::vector<std::string>{".git", "A", "b", "c", "link", "Thumbs.db"}));
  EXPECT_TRUE(share_pick::listFolders((dir / "missing").string(), false).empty());
}

// Opens the picker from a button, as a page would, and keeps what it returned.
class SharePickScreenTest : public testing::FileServerScreenFixture {
 protected:
  void open(int count) {
    fs::create_directories(folder_ / "Photos" / "2024");
    show([this, count] {
      return ui::make<ui::Consumer>([this, count](ui::BuildContext& context, ui::WidgetRef&) {
        return ui::TextButton(
            {.onPressed =
                 [this, count, page = ui::SafeContext(context)] {
                   ui::spawnFor(page, [this, count](ui::SafeContext c) -> ui::Task<void> {
                     // `showHidden` and `confirmLabel` keep their defaults.
                     SharePickOptions options{.rootPath = folder_.string(), .count = count};
                     auto picking = pickShareFolder(c, std::move(options));
                     picked_ = co_await std::move(picking);
                     // Set after the result is stored. Leaving without a choice also gives
                     // nullopt, so only this flag tells a picker that has closed from one still
                     // open.
                     done_ = true;
                   });
                 },
             .child = ui::Text("pick"),
             .key = ui::Key("pick")});
      });
    });
    tester_.tap(tester_.key(ui::Key("pick")));
    settle();
  }
  std::string subtitle() {
    return tester_.node(tester_.key(ui::Key("share-pick-subtitle"))).props.getString("text");
  }

  std::optional<std::string> picked_;
  bool done_ = false;
};

TEST_F(SharePickScreenTest, WalksDownAndUpAndGivesTheFolder) {
  open(1);
  EXPECT_EQ(subtitle(), "1 item · My folder");
  tester_.tap(tester_.text("Photos"));
  settle();
  tester_.tap(tester_.text("2024"));
  settle();
  EXPECT_EQ(subtitle(), "1 item · My folder / Photos / 2024");
  // "2024" has no sub-folders, so the empty text takes the place of the list.
  EXPECT_TRUE(tester_.exists(tester_.text("No folders inside")));
  tester_.tap(tester_.key(ui::Key("share-pick-back")));
  settle();
  EXPECT_EQ(subtitle(), "1 item · My folder / Photos");
  tester_.tap(tester_.key(ui::Key("share-pick-confirm")));
  settle();
  ASSERT_TRUE(done_);
  // The result is the folder reached after going back up, not the deepest one visited.
  EXPECT_EQ(picked_, (folder_ / "Photos").string());
}

TEST_F(SharePickScreenTest, ANewFolderIsMadeWhereThePickerStands) {
  open(0);
  EXPECT_EQ(subtitle(), "0 items · My folder");
  tester_.tap(tester_.key(ui::Key("share-pick-new-folder")));
  tester_.pump();
  // The typed name is cleaned to "abc" before the folder is created.
  tester_.enterText(tester_.key(ui::Key("share-pick-name")), "  a/b:c ");
  tester_.tap(tester_.key(ui::Key("share-pick-create")));
  settle();
  EXPECT_TRUE(fs::is_directory(folder_ / "abc"));
  EXPECT_TRUE(tester_.exists(tester_.text("abc")));
  // The new folder is listed but not entered, so the path stays at the root.
  EXPECT_EQ(subtitle(), "0 items · My folder");

  tester_.tap(tester_.key(ui::Key("share-pick-back")));  // the close at the root
  settle();
  ASSERT_TRUE(done_);
  // Closing at the root gives no path, even though a folder was created on the way.
  EXPECT_EQ(picked_, std::nullopt);
}

}  // namespace
}  // namespace app
