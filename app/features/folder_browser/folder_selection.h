#pragma once

// The folder browser's selection and the gestures that change it: taps, a band drawn with the
// mouse from empty space, and a long press that paints across entries. Positions are window
// coordinates; entries are found through the rectangles of the rows and tiles built so far.

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/render/geometry.h"

namespace app {

using EntryRects = std::vector<std::pair<int, ui::Rect>>;

// The first built entry whose rectangle holds the point (left and top edges included).
std::optional<int> hitTestIndex(const EntryRects& rects, ui::Offset point);

class FbSelection {
 public:
  bool selectMode() const { return selectMode_; }
  // In the order the paths were selected.
  const std::vector<std::string>& paths() const { return order_; }
  bool contains(const std::string& path) const { return set_.contains(path); }
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

  void toggle(const std::string& path);
  void clear();
  // A silent reload keeps the paths still listed; the mode stays as it is.
  void retain(const std::unordered_set<std::string>& listed);

  // The band: starts only where no entry is; each move selects exactly the entries it
  // overlaps. `pathOf` answers the listed path of an index, none past the listing.
  bool bandStart(ui::Offset point, const EntryRects& rects);
  template <class PathOf>
  void bandUpdate(ui::Offset point, const EntryRects& rects, PathOf pathOf);
  void bandEnd();
  std::optional<ui::Rect> band() const;

  // The long press: paints entries selected (or, from a selected one, unselected) as the
  // pointer passes them; released within 24 px on a selected entry it asks for the menu.
  void longPressStart(ui::Offset point, const std::optional<std::string>& hit);
  void longPressMove(ui::Offset point, const std::optional<std::string>& hit);
  // True when the selection menu is due at the press point.
  bool longPressEnd();
  bool painting() const { return paintAdds_.has_value(); }

 private:
  void apply(const std::string& path, bool add);

  bool selectMode_ = false;
  std::vector<std::string> order_;
  std::unordered_set<std::string> set_;
  std::optional<ui::Offset> bandStart_, bandEnd_;
  std::optional<bool> paintAdds_;
  std::optional<ui::Offset> longPressOrigin_;
  bool longPressOnSelected_ = false;
};

template <class PathOf>
void FbSelection::bandUpdate(ui::Offset point, const EntryRects& rects, PathOf pathOf) {
  if (!bandStart_) return;
  bandEnd_ = point;
  const ui::Rect b = *band();
  order_.clear();
  set_.clear();
  for (const auto& [index, r] : rects) {
    if (r.right() > b.x && b.right() > r.x && r.bottom() > b.y && b.bottom() > r.y) {
      if (std::optional<std::string> path = pathOf(index)) apply(*path, true);
    }
  }
}

}  // namespace app
