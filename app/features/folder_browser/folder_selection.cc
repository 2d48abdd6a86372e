/*
 * Keeps the selected paths twice, in order_ for their sequence and in set_ for quick lookup, and
 * changes both together. Taps, the band and the long press add or remove single paths through
 * apply. A band or long press runs as start, moves, end; its optional fields are set only while it
 * lasts, and moves without a start do nothing.
 */
#include "app/features/folder_browser/folder_selection.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr double kPaintSlop = 24;
}

// Right and bottom edges are excluded, so where tiles span 0 to 100 and 100 to 200, x = 100
// belongs to the second alone.
std::optional<int> hitTestIndex(const EntryRects& rects, ui::Offset point) {
  for (const auto& [index, r] : rects) {
    if (point.x >= r.x && point.x < r.right() && point.y >= r.y && point.y < r.bottom()) {
      return index;
    }
  }
  return std::nullopt;
}

void FbSelection::apply(const std::string& path, bool add) {
  if (add) {
    // insert reports whether the path was new, which keeps duplicates out of order_.
    if (set_.insert(path).second) order_.push_back(path);
  } else if (set_.erase(path)) {
    std::erase(order_, path);
  }
}

void FbSelection::toggle(const std::string& path) {
  apply(path, !contains(path));
  // Removing the last path leaves select mode, but adding one does not enter it.
  if (order_.empty()) selectMode_ = false;
}

void FbSelection::clear() {
  order_.clear();
  set_.clear();
  selectMode_ = false;
  paintAdds_.reset();
}

void FbSelection::retain(const std::unordered_set<std::string>& listed) {
  std::erase_if(order_, [&](const std::string& path) {
    if (listed.contains(path)) return false;
    set_.erase(path);
    return true;
  });
}

bool FbSelection::bandStart(ui::Offset point, const EntryRects& rects) {
  if (hitTestIndex(rects, point)) return false;
  bandStart_ = bandEnd_ = point;
  order_.clear();
  set_.clear();
  selectMode_ = true;
  return true;
}

void FbSelection::bandEnd() {
  if (!bandStart_) return;
  bandStart_.reset();
  bandEnd_.reset();
  if (order_.empty()) selectMode_ = false;
}

std::optional<ui::Rect> FbSelection::band() const {
  if (!bandStart_ || !bandEnd_) return std::nullopt;
  const double left = std::min(bandStart_->x, bandEnd_->x);
  const double top = std::min(bandStart_->y, bandEnd_->y);
  // The corners may come in any order: dragging from (50, 40) to (20, 10) gives a 30 by 30
  // rectangle at (20, 10).
  return ui::Rect{left, top, std::abs(bandEnd_->x - bandStart_->x),
                  std::abs(bandEnd_->y - bandStart_->y)};
}

void FbSelection::longPressStart(ui::Offset point, const std::optional<std::string>& hit) {
  if (!hit) return;
  longPressOrigin_ = point;
  // Must be read before selectMode_ is set below.
  longPressOnSelected_ = selectMode_ && contains(*hit);
  if (longPressOnSelected_) {
    // The pressed entry stays selected for now, since the press may still end in the menu.
    paintAdds_ = false;
    return;
  }
  selectMode_ = true;
  paintAdds_ = !contains(*hit);
  apply(*hit, *paintAdds_);
}

void FbSelection::longPressMove(ui::Offset point, const std::optional<std::string>& hit) {
  if (!paintAdds_) return;
  if (longPressOrigin_) {
    // Moves of (10, 10), about 14 px, are ignored; (20, 20), about 28 px, starts painting. The
    // origin is then dropped, so coming back near it does not stop the painting.
    if (std::hypot(point.x - longPressOrigin_->x, point.y - longPressOrigin_->y) < kPaintSlop) {
      return;
    }
    longPressOrigin_.reset();
    longPressOnSelected_ = false;
  }
  if (hit && contains(*hit) != *paintAdds_) apply(*hit, *paintAdds_);
}

bool FbSelection::longPressEnd() {
  // Read before the resets; an origin still set means the pointer never got 24 px away.
  const bool menuDue = longPressOnSelected_ && longPressOrigin_.has_value();
  paintAdds_.reset();
  longPressOrigin_.reset();
  longPressOnSelected_ = false;
  if (order_.empty()) selectMode_ = false;
  return menuDue;
}

}  // namespace app
