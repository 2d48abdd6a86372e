#include <gtest/gtest.h>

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
  ~FolderIndexPathsTest() override { finish(loop_, index_->flush()); }

  fs::path root() const { return dir_ / "root"; }
  bool scanPaths(std::vector<fs::path> paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths) texts.push_back(path.string());
    return finish(loop_, index_->scanPaths(texts));
  }
  const IndexEntry* at(const std::string& path) { return (*index_)[path]; }

  TempFolder dir_;
  ui::Loop loop_{ui::LoopClock::virtualTime};
  WorkerPool pool_{2};
  FileHashCache hashes_{dir_ / "support", pool_.offLoop(), std::chrono::hours(24)};
  std::int64_t now_ = wallClockMs() + 3'600'000;
  std::unique_ptr<FolderIndex> index_;
};

TEST_F(FolderIndexPathsTest, LooksOnlyAtTheReportedPathsAndBelow) {
  writeFile(root() / "a.txt", "a");
  writeFile(root() / "untouched.txt", "u");
  writeFile(root() / "docs" / "b.txt", "b");
  writeFile(root() / "docs" / "keep.txt", "k");
  ASSERT_TRUE(finish(loop_, index_->scan()));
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

  auto version = index_->version();
  fs::rename(root(), dir_ / "elsewhere");
  EXPECT_FALSE(scanPaths({root() / "a.txt"}));
  EXPECT_EQ(index_->version(), version);
  EXPECT_FALSE(at("a.txt")->deleted);
}

}  // namespace
}  // namespace app
