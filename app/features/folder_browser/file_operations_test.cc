/*
 * Runs the file operations against real files in temporary folders and checks both the returned
 * outcome and what is on disk afterwards. Most tests build a small tree, call one operation and
 * read the files back, so a result that claims success while an existing file was overwritten
 * would be caught. The desktop link tests also redirect HOME, since the desktop folder is found
 * through the environment. Several tests reuse their tree from step to step, so the order of calls
 * within them matters.
 */
#include "app/features/folder_browser/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/features/folder_browser/test_files.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Only "." and ".." are special: "..." and ".env" are ordinary names and stay. " .. " shows that
// trimming comes before that check, and the two joins show that a trailing slash on the folder
// makes no difference.
TEST(FolderBrowserNames, SanitizeAndJoin) {
  struct Case {
    std::string typed, sanitized;
  } cases[] = {{" b/c.txt ", "b_c.txt"}, {"a\\b", "a_b"}, {"  ", ""}, {".", ""}, {" .. ", ""},
               {"...", "..."},           {".env", ".env"}};
  for (const auto& c : cases) EXPECT_EQ(fbSanitize(c.typed), c.sanitized) << c.typed;
  EXPECT_EQ(fbJoin("/r/", "a"), "/r/a");
  EXPECT_EQ(fbJoin("/r", "a"), "/r/a");
  EXPECT_EQ(fbParent("/r/a/"), "/r");
  EXPECT_EQ(fbParent("/a"), "/");
}

TEST(FolderBrowserRename, NeverReplacesAnEntry) {
  TempDir dir("fb-rename");
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "b.txt", "b");
  EXPECT_EQ(renameNoReplace(dir / "a.txt", dir / "b.txt"), RenameOutcome::exists);
  // Both contents are read after the refusal, because the outcome alone would not show whether
  // either file had been touched.
  EXPECT_EQ(readWholeFile(dir / "a.txt"), "a");
  EXPECT_EQ(readWholeFile(dir / "b.txt"), "b");
  EXPECT_EQ(renameNoReplace(dir / "a.txt", dir / "b_c.txt"), RenameOutcome::done);
  EXPECT_EQ(readWholeFile(dir / "b_c.txt"), "a");
  // A missing source must be told apart from a taken target, so this is failed and not exists.
  EXPECT_EQ(renameNoReplace(dir / "gone", dir / "x"), RenameOutcome::failed);
}

TEST(FolderBrowserFolders, NewFolderKeepsAnExistingOne) {
  TempDir dir("fb-mkdir");
  writeFile(dir / "docs/keep.txt");
  // mkdir reports EEXIST here, and the call succeeds because a real folder has the name; the file
  // inside shows that it was not made anew.
  EXPECT_TRUE(makeFolder(dir / "docs"));
  EXPECT_TRUE(fs::exists(dir / "docs/keep.txt"));
  EXPECT_TRUE(makeFolder(dir / "new"));
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  // Parents are not created on the way, so a missing "no" makes the call fail.
  EXPECT_FALSE(makeFolder(dir / "no/parent"));
  writeFile(dir / "file");
  // The same EEXIST as for "docs", but a file holds the name, so no folder can be claimed.
  EXPECT_FALSE(makeFolder(dir / "file"));
}

// The cases share one tree and run in the order of the table. "f.txt" has to be tried against its
// own folder before the later case moves it into "a"; the other way round it would be missing.
TEST(FolderBrowserMove, OneEntry) {
  TempDir dir("fb-move");
  writeFile(dir / "a/inner/x.txt");
  writeFile(dir / "b/taken.txt", "old");
  writeFile(dir / "taken.txt", "new");
  writeFile(dir / "f.txt");
  const std::string root = dir.path();
  struct Case {
    std::string path;
    bool folder;
    std::string chosen;
    MoveOutcome outcome;
  } cases[] = {
      {root + "/a", true, root + "/a", MoveOutcome::intoItself},
      {root + "/a", true, root + "/a/inner", MoveOutcome::intoItself},
      {root + "/f.txt", false, root, MoveOutcome::sameFolder},
      {root + "/taken.txt", false, root + "/b", MoveOutcome::exists},
      {root + "/f.txt", false, root + "/a", MoveOutcome::moved},
      {root + "/missing", false, root + "/b", MoveOutcome::failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moveEntryInto(c.path, c.folder, c.chosen), c.outcome) << c.path << " → " << c.chosen;
  }
  // Checks the tree after the whole table: the one successful move arrived, and the refused one
  // left both files called "taken.txt" with their own content.
  EXPECT_TRUE(fs::exists(dir / "a/f.txt"));
  EXPECT_EQ(readWholeFile(dir / "b/taken.txt"), "old");
  EXPECT_EQ(readWholeFile(dir / "taken.txt"), "new");
}

TEST(FolderBrowserTransfer, MovesThreeWithOneNameTaken) {
  TempDir dir("fb-transfer-move");
  writeFile(dir / "x.txt");
  writeFile(dir / "y.txt");
  writeFile(dir / "z.txt", "mine");
  writeFile(dir / "to/z.txt", "theirs");
  const std::string root = dir.path();
  auto count =
      transferInto({root + "/x.txt", root + "/y.txt", root + "/z.txt"}, root + "/to", true);
  // "x.txt" and "y.txt" find free names, "z.txt" does not. A move never takes another name, so the
  // third path is a failure and stays where it was.
  EXPECT_EQ(count.done, 2);
  EXPECT_EQ(count.failed, 1);
  EXPECT_EQ(readWholeFile(dir / "to/z.txt"), "theirs");
  EXPECT_EQ(readWholeFile(dir / "z.txt"), "mine");
  // Moving into the folder the entries already lie in counts nothing.
  count = transferInto({root + "/z.txt"}, root, true);
  EXPECT_EQ(count.done + count.failed, 0);
}

// Unlike a move, a copy gives way to a taken name by picking a numbered one, for files and for
// whole trees.
TEST(FolderBrowserTransfer, CopiesUnderFreeNames) {
  TempDir dir("fb-transfer-copy");
  writeFile(dir / "report.pdf", "new");
  writeFile(dir / "to/report.pdf");
  writeFile(dir / "to/report (2).pdf");
  writeFile(dir / "tree/sub/deep.txt", "deep");
  writeFile(dir / "tree/top.txt", "top");
  fs::create_directories(dir / "tree/empty");
  fs::create_symlink("/etc/hostname", dir / "tree/link");
  const std::string root = dir.path();

  auto count = transferInto({root + "/report.pdf"}, root + "/to", false);
  EXPECT_EQ(count.done, 1);
  // "report.pdf" and "report (2).pdf" are both taken in the target, so the copy lands on the next
  // number.
  EXPECT_EQ(readWholeFile(dir / "to/report (3).pdf"), "new");

  // A folder into its own parent: a copy next to it, links left out.
  count = transferInto({root + "/tree"}, root, false);
  EXPECT_EQ(count.done, 1);
  EXPECT_EQ(readWholeFile(dir / "tree (2)/sub/deep.txt"), "deep");
  EXPECT_EQ(readWholeFile(dir / "tree (2)/top.txt"), "top");
  // An empty folder holds no file that would cause it to be made, so it is checked by itself.
  EXPECT_TRUE(fs::is_directory(dir / "tree (2)/empty"));
  // symlink_status() looks at the entry itself; a plain exists() would follow a copied link, and
  // the answer would then depend on whether its target exists on the machine.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree (2)/link")));

  // Into itself, and what is gone or only a link: failures.
  count = transferInto({root + "/tree", root + "/gone", root + "/tree/link"}, root + "/tree/sub",
                       false);
  EXPECT_EQ(count.done, 0);
  // Three different reasons give one count each: the folder contains the chosen one, the path does
  // not exist, and the entry is a link.
  EXPECT_EQ(count.failed, 3);
}

TEST(FolderBrowserAdd, CopiesAndWritesWithoutReplacing) {
  TempDir dir("fb-add");
  writeFile(dir / "src/a.txt", "A");
  writeFile(dir / "dst/a.txt", "old");
  fs::create_directories(dir / "src/folder");
  // The whole path is compared, since the caller learns the chosen name only from the returned
  // value.
  EXPECT_EQ(copyFileInto(dir / "src/a.txt", dir / "dst", "a.txt"),
            (dir / "dst/a (2).txt").string());
  EXPECT_EQ(readWholeFile(dir / "dst/a.txt"), "old");
  // A folder and a missing source both give an empty optional, not an exception.
  EXPECT_FALSE(copyFileInto(dir / "src/folder", dir / "dst", "folder"));
  EXPECT_FALSE(copyFileInto(dir / "src/none", dir / "dst", "none"));
  EXPECT_TRUE(writeFileInto(dir / "dst", "a.txt", "bytes"));
  // The copy above already took "a (2).txt", so the bytes go to number 3; this check depends on
  // the earlier call.
  EXPECT_EQ(readWholeFile(dir / "dst/a (3).txt"), "bytes");
}

TEST(FolderBrowserSize, FilesAndFolders) {
  TempDir dir("fb-size");
  writeFile(dir / "f/a", "12345");
  writeFile(dir / "f/b", "");
  writeFile(dir / "f/sub/c", "123");
  fs::create_directories(dir / "f/empty");
  fs::create_symlink(dir / "f/a", dir / "f/link");
  // 5 + 0 + 3 bytes make 8 in 3 files: the empty file counts as a file, the empty folder does not.
  // Following the link would give 13 bytes in 4 files.
  EXPECT_EQ(computeSize(dir / "f"), (SizeResult{8, 3}));
  EXPECT_EQ(computeSize(dir / "f/a"), (SizeResult{5, 1}));
  // Asked for directly, the link is not followed either, and gives the same zeros as a path that
  // does not exist.
  EXPECT_EQ(computeSize(dir / "f/link"), (SizeResult{0, 0}));
  EXPECT_EQ(computeSize(dir / "none"), (SizeResult{0, 0}));
}

TEST(FolderBrowserDelete, ForGood) {
  TempDir dir("fb-delete");
  writeFile(dir / "tree/sub/x");
  writeFile(dir / "file");
  // "tree" still has content, so this needs the recursive branch, while "file" goes through the
  // single removal.
  EXPECT_TRUE(deleteForGood(dir / "tree"));
  EXPECT_TRUE(deleteForGood(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "file"));
}

// Gives each test a home folder of its own and puts the environment back afterwards, because these
// variables belong to the whole process and would leak into later tests.
class DesktopLinkTest : public ::testing::Test {
 protected:
  DesktopLinkTest() {
    for (const char* name : {"HOME", "USERPROFILE", "XDG_CONFIG_HOME"}) {
      // Only variables that were set are remembered, so that unset and empty stay different when
      // they are restored.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
    // Creates the folder the links will point to, but no desktop folder; each test decides which
    // ones exist.
    writeFile(dir_ / "served/Photos/x.jpg");
  }
  ~DesktopLinkTest() override {
    // All three are cleared first, since a variable that was unset before the test has no saved
    // entry to overwrite the test's value.
    for (const char* name : {"HOME", "USERPROFILE", "XDG_CONFIG_HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Declared as a member so that it exists before the constructor body points HOME at it and lasts
  // until the destructor body has restored the old value.
  TempDir dir_{"fb-desktop"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DesktopLinkTest, LandsInTheXdgDesktopFolderOnce) {
  // Both possible desktop folders exist, so the test shows that the configured one wins and not
  // merely the only one present.
  fs::create_directories(dir_ / "Schreibtisch");
  fs::create_directories(dir_ / "Desktop");
  writeFile(dir_ / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  const std::string folder = (dir_ / "served/Photos").string();
  EXPECT_EQ(createDesktopLink(folder), DesktopLink::created);
  EXPECT_EQ(fs::read_symlink(dir_ / "Schreibtisch/Photos"), folder);
  // The second call meets its own link from the first and reports it as kept; the target read
  // afterwards is unchanged.
  EXPECT_EQ(createDesktopLink(folder), DesktopLink::kept);
  EXPECT_EQ(fs::read_symlink(dir_ / "Schreibtisch/Photos"), folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "Desktop/Photos")));
}

TEST_F(DesktopLinkTest, FallsBackToDesktopAndFailsWithoutOne) {
  const std::string folder = (dir_ / "served/Photos").string();
  // Neither a configured nor a plain desktop folder exists yet, so there is nowhere to put the
  // link. The same call succeeds below once "Desktop" has been made, although the configured
  // folder is still missing.
  EXPECT_EQ(createDesktopLink(folder), DesktopLink::failed);
  // A configured folder that does not exist leaves the plain one.
  writeFile(dir_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  fs::create_directories(dir_ / "Desktop");
  EXPECT_EQ(createDesktopLink(folder), DesktopLink::created);
  EXPECT_EQ(fs::read_symlink(dir_ / "Desktop/Photos"), folder);
}

}  // namespace
}  // namespace app
