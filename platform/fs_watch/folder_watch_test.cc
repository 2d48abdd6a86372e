/*
 * Runs a FolderWatch against a real temporary tree and checks what its listener is told. The
 * fixture makes root/a/b for each test and gathers the reported paths in seen_. Batches arrive on
 * the loop, so a test changes files and then runs the loop until the expected paths have turned
 * up.
 */
#include "platform/fs_watch/folder_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "ui/loop/loop.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
 protected:
  FolderWatchTest() {
    // The process id keeps concurrent runs apart; clearing first removes what an earlier run with
    // the same id may have left.
    root_ = fs::temp_directory_path() / ("folder-watch-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "b");
  }
  ~FolderWatchTest() override { fs::remove_all(root_); }

  void write(const fs::path& file) { std::ofstream(file) << "x"; }
  // Waits for the paths to be reported.
  bool reported(std::initializer_list<fs::path> paths) {
    return loop_.runUntil([&] {
      for (const auto& path : paths) {
        // seen_ only grows, so the paths may come in any order and over several batches.
        if (!seen_.count(path.string())) return false;
      }
      return true;
    });
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  fs::path root_;
  std::set<std::string> seen_;
  bool overflow_ = false;
  FolderWatch::Listener listener_ = [this](const std::vector<std::string>& paths, bool overflow) {
    seen_.insert(paths.begin(), paths.end());
    overflow_ |= overflow;
  };
};

TEST_F(FolderWatchTest, ReportsChangesAtEveryDepthAndInNewDirectories) {
  FolderWatch watch(root_, listener_);
  // The root counts too: root, a and a/b.
  EXPECT_EQ(watch.watchedDirectories(), 3u);
  write(root_ / "top.txt");
  write(root_ / "a" / "b" / "deep.txt");
  EXPECT_TRUE(reported({root_ / "top.txt", root_ / "a" / "b" / "deep.txt"}));

  // A tree made at once: what lands before its watch exists is reported with the directory.
  fs::create_directories(root_ / "new" / "inner");
  write(root_ / "new" / "inner" / "early.txt");
  EXPECT_TRUE(reported({root_ / "new"}));
  // The three from the start plus new and new/inner; late.txt must wait until both have a watch.
  loop_.runUntil([&] { return watch.watchedDirectories() == 5u; });
  EXPECT_EQ(watch.watchedDirectories(), 5u);
  write(root_ / "new" / "inner" / "late.txt");
  EXPECT_TRUE(reported({root_ / "new" / "inner" / "late.txt"}));

  fs::remove_all(root_ / "a");
  EXPECT_TRUE(reported({root_ / "a"}));
  EXPECT_FALSE(overflow_);
}

TEST_F(FolderWatchTest, AMissingFolderCannotBeWatched) {
  EXPECT_THROW(FolderWatch(root_ / "gone", listener_), std::system_error);
}

}  // namespace
}  // namespace platform
