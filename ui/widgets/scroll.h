#pragma once

// Scroll positions. The renderer scrolls and reports the offset; code reads it or jumps.

#include <optional>
#include <utility>
#include <vector>

#include "ui/render/geometry.h"
#include "ui/widgets/change_notifier.h"

namespace ui {

class ScrollableElement;

class ScrollController : public ChangeNotifier {
 public:
  explicit ScrollController(double initialOffset = 0) : offset_(initialOffset) {}
  ~ScrollController() override;

  double offset() const { return offset_; }
  bool hasClients() const { return element_ != nullptr; }
  // The viewport's size, once the renderer reported it.
  std::optional<Size> viewport() const;
  void jumpTo(double offset);
  // No animations in this app: the same as jumpTo.
  void animateTo(double offset) { jumpTo(offset); }
  // In a lazy list or grid: scrolls item `index` to `alignment` of the viewport (0 at its
  // start, 1 at its end), built at once.
  void jumpToItem(int index, double alignment = 0);
  // The built rows or tiles of a lazy list or grid with their window rectangles, in index
  // order; rows the renderer has not laid out yet are left out.
  std::vector<std::pair<int, Rect>> itemRects() const;

 private:
  friend class ScrollableElement;
  double offset_;
  ScrollableElement* element_ = nullptr;
};

}  // namespace ui
