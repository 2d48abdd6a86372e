/*
 * Finds where rows start by keeping two Fenwick trees, one summing measured extents and one
 * counting measured rows. A start is the measured sum before the row plus the current estimate for
 * each unmeasured row there. measure() updates the trees through add(), offsetOf() reads them
 * through measuredBefore(), and indexAt() searches over offsetOf(). Rows are numbered from 0 but
 * tree nodes from 1.
 */
#include "ui/widgets/extent_index.h"

#include <algorithm>

namespace ui {

void ExtentIndex::reset(int count, double assumedExtent) {
  assumed_ = assumedExtent;
  count = std::max(0, count);
  // A new assumed extent alone needs no rebuild, because estimates are never stored in the trees.
  if (count == count_) return;
  count_ = count;
  extents_.resize(std::size_t(count_), 0);
  known_.resize(std::size_t(count_), 0);
  // The trees again, in linear time: each node passes its sum on to its parent.
  sums_.assign(std::size_t(count_) + 1, 0);
  counts_.assign(std::size_t(count_) + 1, 0);
  measuredTotal_ = 0;
  measuredCount_ = 0;
  for (int i = 1; i <= count_; ++i) {
    if (known_[i - 1]) {
      sums_[i] += extents_[i - 1];
      counts_[i] += 1;
      measuredTotal_ += extents_[i - 1];
      ++measuredCount_;
    }
    if (int parent = i + (i & -i); parent <= count_) {
      sums_[parent] += sums_[i];
      counts_[parent] += counts_[i];
    }
  }
}

bool ExtentIndex::measure(int index, double extent) {
  if (index < 0 || index >= count_) return false;
  if (known_[index]) {
    if (extents_[index] == extent) return false;
    // Only the difference goes in, so extents_ must still hold the old value: 20 to 56 adds 36.
    add(index, extent - extents_[index], 0);
    measuredTotal_ += extent - extents_[index];
  } else {
    known_[index] = 1;
    add(index, extent, 1);
    measuredTotal_ += extent;
    ++measuredCount_;
  }
  extents_[index] = extent;
  return true;
}

double ExtentIndex::estimate() const {
  return measuredCount_ > 0 ? measuredTotal_ / measuredCount_ : assumed_;
}

double ExtentIndex::extentOf(int index) const {
  return measured(index) ? extents_[index] : estimate();
}

double ExtentIndex::offsetOf(int index) const {
  index = std::clamp(index, 0, count_);
  int counted = 0;
  double sum = measuredBefore(index, counted);
  return sum + (index - counted) * estimate();
}

int ExtentIndex::indexAt(double offset) const {
  if (count_ == 0) return 0;
  int low = 0, high = count_ - 1;
  while (low < high) {
    // Rounds up so that low advances: with low 3 and high 4, rounding down would try 3 forever.
    int mid = low + (high - low + 1) / 2;
    if (offsetOf(mid) <= offset) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

void ExtentIndex::add(int index, double extent, int counted) {
  for (int i = index + 1; i <= count_; i += i & -i) {
    sums_[i] += extent;
    counts_[i] += counted;
  }
}

double ExtentIndex::measuredBefore(int index, int& counted) const {
  double sum = 0;
  counted = 0;
  // Index 6 reads node 6 (rows 4 and 5), then node 4 (rows 0 to 3).
  for (int i = index; i > 0; i -= i & -i) {
    sum += sums_[i];
    counted += counts_[i];
  }
  return sum;
}

}  // namespace ui
