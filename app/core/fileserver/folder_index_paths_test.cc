/*
 * Checks that a scan of reported paths records the same additions, changes and deletions as a
 * whole scan would, while leaving unreported files alone. Real files in a temporary folder are
 * changed between scans, and the coroutines of the index are driven to their end on a loop with
 * virtual time. Paths reach the index either directly through scanPaths() or through noteChanges()
 * followed by scanChanges(). The second way needs followChanges(true) first, since reports are
 * dropped while nothing is followed. The later tests cover the fallback to a whole scan and the
 * guard against folders that merely look emptied.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/fileserver_test_support.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"

namespace app {
namespace {

using testing::finish;
using testing::TempFolder;
using testing::writeFile;
namespace fs = std::filesystem;

// The order of the members matters: index_ is declared last and so destroyed first, while the hash
// cache, pool and clock value that its options refer to still exist.
class FolderIndexPathsTest : public ::testing::Test {
 protected:
  FolderIndexPathsTest() {
    fs::create_directories(root());
    fs::create_directories(dir_ / "support");
    index_ = std::make_unique<FolderIndex>("d7", root().string(),
                                           FolderIndex::Options{.supportDir = dir_ / "support",
                                                                .hashes = &hashes_,
                                                                .offLoop = pool_.offLoop(),
                                                                .nowMs = [this] { return now_; }});
  }
  // Waits for pending saves while the loop can still run them.
  ~FolderIndexPathsTest() override { finish(loop_, index_->flush()); }

  fs::path root() const { return dir_ / "root"; }
  bool scanPaths(std::vector<fs::path> paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths) texts.push_back(path.string());
    return finish(loop_, index_->scanPaths(texts));
  }
  bool scanChanges() { return finish(loop_, index_->scanChanges()); }
  void report(std::vector<fs::path> paths, bool lost = false) {
    std::vector<std::string> texts;
    for (const auto& path : paths) texts.push_back(path.string());
    index_->noteChanges(texts, lost);
  }
  // Gives null for a path without an entry, whereas a deleted path still has one, its tombstone.
  // Tests therefore tell "unknown" from "deleted" by the pointer.
  const IndexEntry* at(const std::string& path) { return (*index_)[path]; }

  TempFolder dir_;
  ui::Loop loop_{ui::LoopClock::virtualTime};
  WorkerPool pool_{2};
  FileHashCache hashes_{dir_ / "support", pool_.offLoop(), std::chrono::hours(24)};
  // One hour ahead of the real clock, so that files written during a test do not have modification
  // times in the future, which recordFound() would clamp.
  std::int64_t now_ = wallClockMs() + 3'600'000;
  std::unique_ptr<FolderIndex> index_;
};

TEST_F(FolderIndexPathsTest, LooksOnlyAtTheReportedPathsAndBelow) {
  writeFile(root() / "a.txt", "a");
  writeFile(root() / "untouched.txt", "u");
  writeFile(root() / "docs" / "b.txt", "b");
  writeFile(root() / "docs" / "keep.txt", "k");
  ASSERT_TRUE(finish(loop_, index_->scan()));
  // A copy, because the next scan replaces the entry.
  auto aVersion = at("a.txt")->version;

  writeFile(root() / "a.txt", "a changed");
  writeFile(root() / "untouched.txt", "changed but not reported");
  fs::remove(root() / "docs" / "b.txt");
  writeFile(root() / "new" / "deep" / "c.txt", "c");
  ASSERT_TRUE(
      scanPaths({root() / "a.txt", root() / "docs" / "b.txt", root() / "new" / "deep" / "c.txt"}));

  EXPECT_NE(at("a.txt")->version, aVersion);
  EXPECT_EQ(at("a.txt")->size, 9);
  EXPECT_EQ(at("untouched.txt")->size, 1) << "a path nobody reported is not looked at";
  EXPECT_TRUE(at("docs/b.txt")->deleted);
  EXPECT_FALSE(at("docs/keep.txt")->deleted);
  ASSERT_NE(at("new"), nullptr) << "a new parent directory gets its entry";
  EXPECT_TRUE(at("new/deep")->isDir);
  EXPECT_EQ(at("new/deep/c.txt")->size, 1);

  // A removed directory takes what was below it.
  fs::remove_all(root() / "new");
  // The path itself cannot be read any more. Its entries are found by climbing from each live
  // path: new/deep/c.txt, new/deep, new, and the last one was reported.
  ASSERT_TRUE(scanPaths({root() / "new"}));
  EXPECT_TRUE(at("new/deep/c.txt")->deleted);
  EXPECT_FALSE(scanPaths({root() / "docs" / "keep.txt"})) << "nothing changed there";
}

TEST_F(FolderIndexPathsTest, AMissingRootOrIgnoredPathsChangeNothing) {
  writeFile(root() / "a.txt", "a");
  ASSERT_TRUE(finish(loop_, index_->scan()));
  writeFile(root() / ".hidden", "h");
  EXPECT_FALSE(scanPaths({root() / ".hidden"}));
  EXPECT_EQ(at(".hidden"), nullptr);

  // With the root gone the scan stops before it compares anything, so neither the counter nor an
  // entry moves.
  auto version = index_->version();
  fs::rename(root(), dir_ / "elsewhere");
  EXPECT_FALSE(scanPaths({root() / "a.txt"}));
  EXPECT_EQ(index_->version(), version);
  EXPECT_FALSE(at("a.txt")->deleted);
}

TEST_F(FolderIndexPathsTest, FollowedChangesAreScannedAloneAndAnythingUncoveredWhole) {
  writeFile(root() / "before.txt", "written before the watch");
  index_->followChanges(true);
  EXPECT_FALSE(index_->changesCovered());
  ASSERT_TRUE(scanChanges()) << "what happened before the watch is unknown: a whole scan";
  ASSERT_NE(at("before.txt"), nullptr);
  EXPECT_TRUE(index_->changesCovered());
  EXPECT_FALSE(scanChanges()) << "nothing reported, nothing to look at";

  writeFile(root() / "reported.txt", "r");
  writeFile(root() / "missed.txt", "m");
  report({root() / "reported.txt"});
  ASSERT_TRUE(scanChanges());
  EXPECT_NE(at("reported.txt"), nullptr);
  // The root was listed as the parent of reported.txt, so missed.txt was met there. That listing
  // serves the check for vanished paths and records no entries.
  EXPECT_EQ(at("missed.txt"), nullptr) << "only what was reported";

  struct Case {
    const char* what;
    std::function<void()> report;
  };
  // The stopped watch has to come last: from then on reports are ignored, and the cases before it
  // depend on them.
  const Case cases[] = {
      {"a report that lost changes", [&] { report({}, true); }},
      {"the root itself", [&] { report({root()}); }},
      {"more paths than are worth looking at one by one",
       [&] {
         std::vector<fs::path> many;
         // The bound is inclusive, which makes one path more than mostReportedPaths. None of these
         // files has to exist.
         for (std::size_t i = 0; i <= FolderIndex::mostReportedPaths; ++i) {
           many.push_back(root() / ("n" + std::to_string(i)));
         }
         report(many);
       }},
      {"the watch stopped", [&] { index_->followChanges(false); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This file is never reported, so finding it proves that the whole folder was scanned. A new
    // name for each case keeps the earlier ones from hiding a miss.
    auto file = "missed-" + std::to_string(n++) + ".txt";
    writeFile(root() / file, "m");
    c.report();
    ASSERT_TRUE(scanChanges());
    EXPECT_NE(at(file), nullptr) << "a whole scan";
  }
}

TEST_F(FolderIndexPathsTest, AReportedRenameMovesTheFolderWithEverythingBelowIt) {
  writeFile(root() / "old" / "a.txt", "a");
  writeFile(root() / "old" / "deep" / "b.txt", "bb");
  writeFile(root() / "other.txt", "o");
  index_->followChanges(true);
  ASSERT_TRUE(scanChanges());

  fs::rename(root() / "old", root() / "new");
  // As the watch tells a rename: the two names in the folder that holds them.
  report({root() / "old", root() / "new"});
  ASSERT_TRUE(scanChanges());
  // The old name is reported once, yet the directories and files below it get their own
  // tombstones.
  for (const char* path : {"old", "old/a.txt", "old/deep", "old/deep/b.txt"}) {
    EXPECT_TRUE(at(path)->deleted) << path;
  }
  ASSERT_NE(at("new/deep/b.txt"), nullptr);
  EXPECT_FALSE(at("new/deep/b.txt")->deleted);
  // The tombstone keeps the hash of the content it stood for, so both ends of the rename can be
  // compared.
  EXPECT_EQ(at("new/deep/b.txt")->hash, at("old/deep/b.txt")->hash);
  EXPECT_TRUE(at("new/deep")->isDir);
  EXPECT_FALSE(at("other.txt")->deleted);
}

// A disk that is not mounted leaves its folder empty: the reported folder's files are not
// deleted, the whole scan holds the folder back.
TEST_F(FolderIndexPathsTest, AReportedFolderEmptiedAsByAnUnmountedDiskSendsNoDeletions) {
  struct Case {
    int files;
    bool deleted;
  };
  // Twelve files gone from a folder that still exists look like a lost disk; three are taken as
  // deleted. The second case continues with the same index, and followChanges(true) makes its
  // first scan a whole one.
  for (const auto& c : {Case{12, false}, Case{3, true}}) {
    SCOPED_TRACE(c.files);
    fs::remove_all(root());
    writeFile(root() / "other.txt", "o");
    for (int i = 0; i < c.files; ++i) writeFile(root() / "disk" / ("f" + std::to_string(i)), "x");
    index_->followChanges(true);
    ASSERT_TRUE(scanChanges());

    for (int i = 0; i < c.files; ++i) fs::remove(root() / "disk" / ("f" + std::to_string(i)));
    report({root() / "disk"});
    scanChanges();
    EXPECT_EQ(at("disk/f0")->deleted, c.deleted);
    // The suspicion and the tombstones exclude each other: files are either held back or deleted.
    EXPECT_EQ(index_->massVanishSuspected(), !c.deleted);
  }
}

// Deleting a folder of many files, with the rest of the folder in place, is a deletion.
TEST_F(FolderIndexPathsTest, AReportedFolderRemovedWithItsFilesIsDeleted) {
  // Again twelve files, the number that was held back above. The difference is that the folder
  // itself disappears from the listing of the root.
  for (int i = 0; i < 12; ++i) writeFile(root() / "gone" / ("f" + std::to_string(i)), "x");
  writeFile(root() / "other.txt", "o");
  index_->followChanges(true);
  ASSERT_TRUE(scanChanges());

  fs::remove_all(root() / "gone");
  // Both paths are reported on purpose: gone/f0 lies within gone and is dropped as a duplicate, so
  // the folder is looked at once.
  report({root() / "gone" / "f0", root() / "gone"});
  ASSERT_TRUE(scanChanges());
  EXPECT_TRUE(at("gone/f11")->deleted);
  EXPECT_FALSE(index_->massVanishSuspected());
}

}  // namespace
}  // namespace app
