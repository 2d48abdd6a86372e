/*
 * Checks FolderFlushes against real folders under the temporary directory: names gathered until
 * `flushAll`, a full batch, an urgent name and a folder that does not exist. Each test collects
 * the returned futures and hands them to `settle`, which runs the loop until all have ended and
 * counts the errors.
 */
#include "app/features/fileserver/folder_flushes.h"

#include <gtest/gtest.h>

#include "app/core/fileserver/fileserver_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class FolderFlushesTest : public ::testing::Test {
 public:
  FolderFlushesTest() {
    // The process id keeps test processes running side by side out of each other's folders.
    base = fs::temp_directory_path() / ("folder-flushes-" + std::to_string(::getpid()));
    fs::create_directories(base / "one");
    fs::create_directories(base / "two");
  }
  ~FolderFlushesTest() override { fs::remove_all(base); }

  // Whether every future ended, and how many with an error.
  std::pair<bool, int> settle(std::vector<ui::Future<void>>& futures) {
    bool ended = loop.runUntil(
        [&] {
          return std::all_of(futures.begin(), futures.end(),
                             [](const auto& f) { return f.isCompleted(); });
        },
        std::chrono::seconds(60));
    int failed = 0;
    for (const auto& f : futures) failed += f.hasError();
    return {ended, failed};
  }

  ui::Loop loop{ui::LoopClock::virtualTime};
  fs::path base;
  FolderFlushes flushes;
};

TEST_F(FolderFlushesTest, NamesOfEveryFolderAreCoveredOnceAllAreFlushed) {
  std::vector<ui::Future<void>> futures;
  for (int i = 0; i < 3; ++i) {
    futures.push_back(flushes.covering(base / "one"));
    futures.push_back(flushes.covering(base / "two"));
  }
  flushes.flushAll();
  EXPECT_EQ(settle(futures), std::make_pair(true, 0));
}

TEST_F(FolderFlushesTest, AFullBatchOrAnUrgentNameIsFlushedWithoutWaitingForTheRest) {
  std::vector<ui::Future<void>> batch;
  // No `flushAll` follows: the 1024th call reaches `batch` and starts the flush itself.
  for (std::size_t i = 0; i < FolderFlushes::batch; ++i) {
    batch.push_back(flushes.covering(base / "one"));
  }
  EXPECT_EQ(settle(batch), std::make_pair(true, 0));
  std::vector<ui::Future<void>> urgent{flushes.coveringNow(base / "two")};
  EXPECT_EQ(settle(urgent), std::make_pair(true, 0));
}

TEST_F(FolderFlushesTest, FailedFlushFailsEveryNameItCovers) {
  // "gone" has not been created, so its flush fails; both futures come from the same completer,
  // hence two errors from one flush.
  std::vector<ui::Future<void>> futures{flushes.covering(base / "gone"),
                                        flushes.covering(base / "gone")};
  flushes.flushAll();
  EXPECT_EQ(settle(futures), std::make_pair(true, 2));
  // The folder's later names get a flush of their own.
  fs::create_directories(base / "gone");
  // The folder's entry outlives the failure, but its completer was taken by the failed flush, so
  // this call gets a new one.
  std::vector<ui::Future<void>> later{flushes.coveringNow(base / "gone")};
  EXPECT_EQ(settle(later), std::make_pair(true, 0));
}

}  // namespace
}  // namespace app
