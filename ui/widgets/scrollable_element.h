#pragma once

// The element behind scroll views, lists and grids: it owns or borrows a ScrollController and
// keeps the "offset" prop in step with it.

#include <memory>

#include "ui/focus/focus_node.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/scroll.h"

namespace ui {

class ScrollablePrimitive : public Primitive {
 public:
  using Primitive::Primitive;
  std::unique_ptr<Element> createElement() const override;
  ScrollController* controller = nullptr;
};

class ScrollableElement : public PrimitiveElement {
 public:
  ScrollController& controller() const { return *controller_; }
  std::optional<Size> viewport() const;
  void jumpTo(double offset);
  // A line is 50 pixels; a page is 80 % of the viewport.
  void scrollBy(TraversalDirection direction, bool page);
  virtual std::vector<std::pair<int, Rect>> itemRects() const { return {}; }
  virtual void jumpToItem(int index, double alignment) { (void)index, (void)alignment; }
  // Scrolls the least that shows the descendant whole, or its start when it is longer than
  // the viewport.
  void revealDescendant(Element& descendant) override;

  void mount(Element* parent, WidgetPtr widget) override;
  void update(WidgetPtr widget) override;
  void unmount() override;
  bool handleEvent(const InputEvent& event) override;
  // The given controller is being destroyed: go on with an own one at the same offset.
  void controllerGone();

 protected:
  void addOwnProps(render::Props& props) const override;
  virtual void offsetChanged() {}
  // The same for a span of content coordinates along the axis.
  void revealSpan(double start, double length, double viewport);

 private:
  void detachController();

  ScrollController* controller_ = nullptr;
  std::unique_ptr<ScrollController> own_;
};

}  // namespace ui
