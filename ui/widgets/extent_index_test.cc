#include "ui/widgets/extent_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

// Starts of rows against a plain sum over the same extents, for every row.
void expectStartsAsSummed(const ExtentIndex& index, const std::vector<double>& extents) {
  double start = 0;
  for (int i = 0; i < int(extents.size()); ++i) {
    ASSERT_DOUBLE_EQ(index.offsetOf(i), start) << "row " << i;
    EXPECT_EQ(index.indexAt(start), i) << "at the start of row " << i;
    if (extents[std::size_t(i)] > 1) {
      EXPECT_EQ(index.indexAt(start + extents[std::size_t(i)] - 0.5), i) << "inside row " << i;
    }
    start += extents[std::size_t(i)];
  }
  EXPECT_DOUBLE_EQ(index.total(), start);
}

TEST(ExtentIndexTest, RowsStartAfterTheMeasuredAndEstimatedRowsBeforeThem) {
  ExtentIndex index;
  index.reset(10, 50);
  expectStartsAsSummed(index, std::vector<double>(10, 50));

  // Measured rows count as measured; the others as the mean of the measured ones.
  EXPECT_TRUE(index.measure(2, 20));
  EXPECT_TRUE(index.measure(5, 120));
  EXPECT_FALSE(index.measure(5, 120)) << "the same size again changes nothing";
  EXPECT_FALSE(index.measure(10, 30)) << "past the end";
  std::vector<double> extents(10, 70);
  extents[2] = 20;
  extents[5] = 120;
  expectStartsAsSummed(index, extents);

  // A row measured again moves every row after it.
  EXPECT_TRUE(index.measure(2, 56));
  extents.assign(10, 88);
  extents[2] = 56;
  extents[5] = 120;
  expectStartsAsSummed(index, extents);
  EXPECT_EQ(index.indexAt(-100), 0);
  EXPECT_EQ(index.indexAt(1e9), 9);
}

TEST(ExtentIndexTest, AChangedCountKeepsTheMeasuresOfTheRowsThatRemain) {
  ExtentIndex index;
  index.reset(6, 50);
  for (int i = 0; i < 6; ++i) index.measure(i, 10.0 * (i + 1));
  index.reset(4, 50);
  expectStartsAsSummed(index, {10, 20, 30, 40});
  index.reset(7, 50);
  // Rows 4 to 6 are new: estimated at the mean of the four measured.
  expectStartsAsSummed(index, {10, 20, 30, 40, 25, 25, 25});
  index.reset(0, 50);
  EXPECT_EQ(index.total(), 0);
  EXPECT_EQ(index.indexAt(10), 0);
}

}  // namespace
}  // namespace ui
