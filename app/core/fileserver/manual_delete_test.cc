/*
 * Runs manual deletes against a real temporary folder, with an index, a worker pool and a loop on
 * virtual time. Files written before a scan stand for paths the index knows, and files written
 * after it for paths it does not, which is the difference the tombstones depend on. `finish`
 * drives each task on the loop until its result is there.
 */
#include "app/core/fileserver/manual_delete.h"

#include <gtest/gtest.h>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/fileserver_test_support.h"
#include "app/core/fileserver/folder_index.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::finish;
using testing::TempFolder;
using testing::writeFile;

// Member order matters, since destruction runs backwards: the index goes first, then the hash
// cache, the pool, the loop and finally the folder they work in. The destructor flushes the index
// while all of them still exist.
class ManualDeleteTest : public ::testing::Test {
 protected:
  ManualDeleteTest() {
    fs::create_directories(root());
    fs::create_directories(dir_ / "support");
    FolderIndex::Options options;
    options.supportDir = dir_ / "support";
    options.hashes = &hashes_;
    options.offLoop = pool_.offLoop();
    index_ = std::make_unique<FolderIndex>("d1", root().string(), options);
  }
  ~ManualDeleteTest() override { finish(loop_, index_->flush()); }
  fs::path root() const { return dir_ / "root"; }

  TempFolder dir_;
  ui::Loop loop_{ui::LoopClock::virtualTime};
  WorkerPool pool_{1};
  // A cache save still under way when a test ends would be cut off with the loop.
  FileHashCache hashes_{dir_ / "support", pool_.offLoop(), std::chrono::hours(24)};
  std::unique_ptr<FolderIndex> index_;
};

TEST_F(ManualDeleteTest, DeletingAFolderSeedsTombstonesForWhatTheIndexDidNotKnow) {
  writeFile(root() / "docs" / "known.txt", "k");
  ASSERT_TRUE(finish(loop_, index_->scan()));
  // Written after the scan and not followed by another, so the index has no entry for these two
  // files or for the "sub" folder.
  writeFile(root() / "docs" / "sub" / "fresh.txt", "f");
  writeFile(root() / "docs" / "draft.part", "p");
  // A copy, so that the comparison after the delete is with the old state.
  auto known = *(*index_)["docs/known.txt"];

  auto doomed = doomedPathsOf((root() / "docs").string(), index_.get());
  // A directory walk has no fixed order, so the result is compared as a set. "docs/draft.part" is
  // listed although it is ignored: that rule is applied only when tombstones are seeded.
  std::set<std::pair<std::string, bool>> listed;
  for (auto& d : doomed) listed.insert({d.path, d.isDir});
  EXPECT_EQ(listed, (std::set<std::pair<std::string, bool>>{{"docs", true},
                                                            {"docs/known.txt", false},
                                                            {"docs/sub", true},
                                                            {"docs/sub/fresh.txt", false},
                                                            {"docs/draft.part", false}}));

  FileTrash trash(root().string(), 3);
  ASSERT_TRUE(
      finish(loop_, deleteToTrashAndMarkIndex((root() / "docs").string(), index_.get(), trash)));
  EXPECT_FALSE(fs::exists(root() / "docs"));
  EXPECT_EQ(*(*index_)["docs/known.txt"], known) << "known paths wait for the next scan";
  // Asserted first because the checks below read through the returned entry.
  ASSERT_TRUE((*index_)["docs/sub"]);
  EXPECT_TRUE((*index_)["docs/sub"]->deleted);
  EXPECT_TRUE((*index_)["docs/sub"]->isDir);
  ASSERT_TRUE((*index_)["docs/sub/fresh.txt"]);
  EXPECT_FALSE((*index_)["docs/sub/fresh.txt"]->isDir);
  EXPECT_FALSE((*index_)["docs/draft.part"]) << "ignored paths get no tombstone";
  EXPECT_TRUE(fs::exists(dir_ / "support" / "fs_index_d1.json")) << "saved at once";

  // The next scan turns the known ones into tombstones.
  ASSERT_TRUE(finish(loop_, index_->scan()));
  EXPECT_TRUE((*index_)["docs/known.txt"]->deleted);
}

TEST_F(ManualDeleteTest, NothingIsMarkedWhenTheMoveFailsOrThereIsNoIndex) {
  writeFile(root() / "a.txt", "a");
  FileTrash trash(root().string(), 3);
  // The root itself cannot go into its own trash.
  EXPECT_FALSE(finish(loop_, deleteToTrashAndMarkIndex(root().string(), index_.get(), trash)));
  EXPECT_EQ(index_->entries().size(), 0u);
  EXPECT_TRUE(doomedPathsOf((root() / "a.txt").string(), nullptr).empty());
  // This path lies outside the root, the next one inside it but missing; both give an empty list.
  EXPECT_TRUE(doomedPathsOf((dir_ / "elsewhere").string(), index_.get()).empty());
  EXPECT_TRUE(doomedPathsOf((root() / "missing").string(), index_.get()).empty());
  // Without an index the move to the trash alone decides the result, so this succeeds.
  EXPECT_TRUE(
      finish(loop_, deleteToTrashAndMarkIndex((root() / "a.txt").string(), nullptr, trash)));
  EXPECT_FALSE(fs::exists(root() / "a.txt"));
}

}  // namespace
}  // namespace app
