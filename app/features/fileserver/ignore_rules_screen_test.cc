/*
 * Tests the ignore file's functions on temporary folders first, then the editor screen on top of
 * them. The screen tests drive the field and the button through the fixture's tester and check the
 * stored file; the last one also scans the folder to see that the saved rules take effect.
 */
#include "app/features/fileserver/ignore_rules_screen.h"

#include <fstream>

#include "app/core/fileserver/folder_index.h"
#include "app/features/fileserver/file_server_screen_fixture.h"
#include "app/features/fileserver/ignore_rules_file.h"

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(IgnoreRulesFile, PathHasOneSeparator) {
  EXPECT_EQ(stignorePath("/data/shared"), "/data/shared/.stignore");
  EXPECT_EQ(stignorePath("/data/shared/"), "/data/shared/.stignore");
  EXPECT_EQ(stignorePath("D:\\share\\"), "D:\\share\\.stignore");
}

TEST(IgnoreRulesFile, SavedTextGetsAFinalLineFeedAndBlankTextRemovesTheFile) {
  testing::TempDir dir{"ignore-rules"};
  const std::string root = dir.path().string();
  const fs::path file = dir.path() / ".stignore";
  // The cases share one folder and build on each other: the blank text in the third removes the
  // file stored by the second, and the empty text in the last removes that of the fourth.
  struct Case {
    const char* typed;
    std::optional<std::string> stored;  // none: no file
  } cases[] = {{"*.tmp", "*.tmp\n"},
               {"a\n\n", "a\n\n"},
               {"  \n\t\n", std::nullopt},
               {"/cache\n!keep.tmp", "/cache\n!keep.tmp\n"},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    saveIgnoreRules(root, c.typed);
    if (c.stored) {
      EXPECT_EQ(testing::readWholeFile(file), *c.stored) << c.typed;
    } else {
      EXPECT_FALSE(fs::exists(file)) << c.typed;
    }
    // Counting every entry of the folder catches a leftover temporary file whatever its name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              c.stored ? 1 : 0)
        << "no temporary file left: " << c.typed;
  }
  // The last case removed the file, so this reads a missing one.
  EXPECT_EQ(loadIgnoreRules(root), "");
}

TEST(IgnoreRulesFile, AFailedSaveThrowsAndLeavesNoTemporaryFile) {
  testing::TempDir dir{"ignore-rules"};
  // A folder in the file's place: the final rename cannot replace it.
  fs::create_directories(dir.path() / ".stignore" / "inside");
  // Writing the temporary file succeeds here and the rename fails, so the cleanup in the catch
  // block is what runs. The one entry counted below is the folder itself.
  EXPECT_ANY_THROW(saveIgnoreRules(dir.path().string(), "*.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_directory(dir.path() / ".stignore" / "inside"));
}

class IgnoreRulesScreenTest : public testing::FileServerScreenFixture {
 protected:
  void show() {
    FileServerScreenFixture::show([] { return ui::make<IgnoreRulesScreen>(); });
  }
};

TEST_F(IgnoreRulesScreenTest, WithoutAFolderThereIsNoEditor) {
  show();
  EXPECT_TRUE(tester_.exists(tester_.textContaining("Select a folder for access first")));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("ignore-rules-field"))));
  EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("ignore-rules-save"))));
}

TEST_F(IgnoreRulesScreenTest, SavedRulesKeepTheirFilesOutOfTheNextScan) {
  // The folder must be set before the screen is shown, because the editor takes the path once,
  // when it loads.
  finish(controller()->setRoot(folder_.string()));
  std::ofstream(folder_ / "a.log") << "x";
  std::ofstream(folder_ / "b.txt") << "y";
  show();
  tester_.enterText(tester_.key(ui::Key("ignore-rules-field")), "*.tmp\twith tab");
  // Only the tab goes; the space in "with tab" stays.
  EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("ignore-rules-field"))), "*.tmpwith tab");
  tester_.enterText(tester_.key(ui::Key("ignore-rules-field")), "*.log");
  tester_.tap(tester_.key(ui::Key("ignore-rules-save")));
  // The save runs in a spawned task, so the file is read after its message has appeared.
  EXPECT_TRUE(waitFor([this] { return tester_.exists(tester_.text("Rules saved")); }));
  EXPECT_EQ(testing::readWholeFile(folder_ / ".stignore"), "*.log\n");

  FolderIndex index("d1", folder_.string(), {.supportDir = dir_.path() / "support"});
  finish(index.scan());
  EXPECT_EQ(index["a.log"], nullptr);
  // Shows that the scan did record files, without which the missing "a.log" would prove nothing.
  EXPECT_NE(index["b.txt"], nullptr);
}

}  // namespace
}  // namespace app
