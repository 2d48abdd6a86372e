#pragma once

// Where each row of a lazy list starts along its axis, when only some rows were ever laid out:
// a measured row counts with its measured extent, every other row with the estimate, which is
// the mean of the measured rows (the list's assumed extent until one is measured). Queries and
// changes take logarithmic time, so a list of any length scrolls at the same cost.

#include <cstdint>
#include <vector>

namespace ui {

class ExtentIndex {
 public:
  explicit ExtentIndex(double assumedExtent = 56) : assumed_(assumedExtent) {}

  // Keeps the measures of the rows that remain; they are estimates too once the items move.
  void reset(int count, double assumedExtent);
  int count() const { return count_; }

  // Returns whether the extent differs from what the index had for the row.
  bool measure(int index, double extent);
  bool measured(int index) const { return index >= 0 && index < count_ && known_[index]; }
  double extentOf(int index) const;
  double estimate() const;

  // The start of row `index` (the total for `count()`).
  double offsetOf(int index) const;
  double total() const { return offsetOf(count_); }
  // The row that covers `offset`: the last row starting at or before it; 0 when empty.
  int indexAt(double offset) const;

 private:
  // Fenwick trees over the measured rows: the sum of their extents and their number.
  void add(int index, double extent, int counted);
  double measuredBefore(int index, int& counted) const;

  int count_ = 0;
  double assumed_;
  std::vector<double> sums_;
  std::vector<int> counts_;
  std::vector<double> extents_;
  std::vector<std::uint8_t> known_;
  double measuredTotal_ = 0;
  int measuredCount_ = 0;
};

}  // namespace ui
