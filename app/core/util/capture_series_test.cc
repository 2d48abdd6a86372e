/*
 * Runs the series saver on small real files whose content is their own name, so a test can tell
 * which capture went under which number. A fixed clock makes the stamp predictable. The tests then
 * compare the listing of the notes folder, the saved contents and what is left of the temporary
 * files.
 */
#include "app/core/util/capture_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Months count from 0, so 4 is May. With tm_isdst at -1, mktime works out summer time itself, and
// the hour reads 10 in local time, which is what the file names use.
std::chrono::system_clock::time_point mayDayTen() {
  std::tm local{};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 1;
  local.tm_hour = 10;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CaptureSeriesTest : public ::testing::Test {
 protected:
  std::vector<std::string> shots(std::initializer_list<const char*> names) {
    std::vector<std::string> paths;
    for (const char* name : names) {
      const fs::path path = dir_.path() / "tmp" / name;
      fs::create_directories(path.parent_path());
      std::ofstream(path) << name;
      paths.push_back(path.string());
    }
    return paths;
  }
  std::vector<std::string> notes() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_ / "#notes")) {
      found.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order, so the names are sorted before comparing.
    std::sort(found.begin(), found.end());
    return found;
  }

  testing::TempDir dir_{"capture-series"};
  // Deliberately not created here: the saver has to make it together with "#notes".
  fs::path root_ = dir_.path() / "served";
};

TEST_F(CaptureSeriesTest, PhotosAndAVideoAreNumberedInTheOrderTaken) {
  const auto taken = shots({"a.jpg", "b.jpg", "c.mp4"});
  EXPECT_EQ(saveCaptureSeries(taken, root_.string(), mayDayTen), 3);
  EXPECT_EQ(notes(),
            (std::vector<std::string>{"2025-05-01_10-00-00_01.jpg", "2025-05-01_10-00-00_02.jpg",
                                      "2025-05-01_10-00-00_03.mp4"}));
  EXPECT_EQ(slurp(root_ / "#notes" / "2025-05-01_10-00-00_03.mp4"), "c.mp4");
  for (const auto& path : taken) EXPECT_FALSE(fs::exists(path));
}

TEST_F(CaptureSeriesTest, ATakenNumberIsSkippedAndNeverReplaced) {
  fs::create_directories(root_ / "#notes");
  std::ofstream(root_ / "#notes" / "2025-05-01_10-00-00_01.jpg") << "earlier";
  EXPECT_EQ(saveCaptureSeries(shots({"a.jpg"}), root_.string(), mayDayTen), 1);
  EXPECT_EQ(notes(),
            (std::vector<std::string>{"2025-05-01_10-00-00_01.jpg", "2025-05-01_10-00-00_02.jpg"}));
  EXPECT_EQ(slurp(root_ / "#notes" / "2025-05-01_10-00-00_01.jpg"), "earlier");
}

TEST_F(CaptureSeriesTest, NothingToSaveOrNowhereGivesZeroAndKeepsTheFiles) {
  EXPECT_EQ(saveCaptureSeries({}, root_.string(), mayDayTen), 0);
  // The same file serves both calls below; the second could not save it if the refused one had
  // removed it.
  const auto taken = shots({"a.jpg"});
  EXPECT_EQ(saveCaptureSeries(taken, "", mayDayTen), 0);
  const auto missing = (dir_.path() / "tmp" / "gone.jpg").string();
  // The missing capture takes number 01 before its copy fails, so a.jpg becomes 02, and no empty
  // 01 file may stay behind.
  EXPECT_EQ(saveCaptureSeries({missing, taken[0]}, root_.string(), mayDayTen), 1);
  EXPECT_EQ(notes(), (std::vector<std::string>{"2025-05-01_10-00-00_02.jpg"}));
}

}  // namespace
}  // namespace app
