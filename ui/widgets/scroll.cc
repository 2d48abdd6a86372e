/*
 * Keeps a scroll offset shared between a controller, its element and the renderer. The controller
 * stores the number; while an element is mounted, the two point at each other, and each clears or
 * replaces the link when it goes away first. A jump from code and a scroll reported by the
 * renderer both end in refreshed props, offsetChanged and a notification to listeners. Only the
 * reported one is first recorded as already sent.
 */
#include "ui/widgets/scroll.h"

#include <algorithm>

#include "ui/widgets/scrollable_element.h"
#include "ui/widgets/view.h"

namespace ui {

ScrollController::~ScrollController() {
  if (element_) element_->controllerGone();
}

std::optional<Size> ScrollController::viewport() const {
  return element_ ? element_->viewport() : std::nullopt;
}

// Without an element the offset is merely stored, and the first build after mounting reads it.
void ScrollController::jumpTo(double offset) {
  if (element_) {
    element_->jumpTo(offset);
  } else {
    offset_ = std::max(0.0, offset);
  }
}

void ScrollController::jumpToItem(int index, double alignment) {
  if (element_) element_->jumpToItem(index, alignment);
}

std::vector<std::pair<int, Rect>> ScrollController::itemRects() const {
  return element_ ? element_->itemRects() : std::vector<std::pair<int, Rect>>{};
}

std::unique_ptr<Element> ScrollablePrimitive::createElement() const {
  return std::make_unique<ScrollableElement>();
}

std::optional<Size> ScrollableElement::viewport() const {
  auto r = rect();
  if (!r) return std::nullopt;
  return r->size();
}

void ScrollableElement::jumpTo(double offset) {
  // Only the lower end is limited here; the content's length is not consulted.
  controller_->offset_ = std::max(0.0, offset);
  refreshProps();
  offsetChanged();
  controller_->notifyListeners();
}

void ScrollableElement::scrollBy(TraversalDirection direction, bool page) {
  // Before the renderer has reported a rectangle, the window's size stands in. A page down in a
  // viewport 500 high moves 400, so offset 100 becomes 500; a page up from 100 ends at 0.
  Size size = viewport().value_or(view().window().size);
  bool vertical = direction == TraversalDirection::up || direction == TraversalDirection::down;
  double step = page ? 0.8 * (vertical ? size.height : size.width) : 50;
  bool back = direction == TraversalDirection::up || direction == TraversalDirection::left;
  jumpTo(controller_->offset_ + (back ? -step : step));
}

void ScrollableElement::revealDescendant(Element& descendant) {
  auto own = rect();
  auto target = descendant.rect();
  if (!own || !target) return;
  bool vertical = primitive().props.getString("axis") != "horizontal";
  double start = vertical ? target->y - own->y : target->x - own->x;
  double length = vertical ? target->height : target->width;
  double viewport = vertical ? own->height : own->width;
  // Both rectangles are in the window, so their difference is the distance from the viewport's
  // start; adding the offset makes it a content coordinate.
  revealSpan(controller_->offset() + start, length, viewport);
}

void ScrollableElement::revealSpan(double start, double length, double viewport) {
  double offset = controller_->offset();
  if (start < offset) {
    jumpTo(start);
  } else if (start + length > offset + viewport) {
    // At offset 100 with a viewport of 300, a span from 380 of length 50 ends at 430, past 400,
    // and the jump goes to 130. With length 400 the minimum picks 380, the span's start.
    jumpTo(std::min(start, start + length - viewport));
  }
}

void ScrollableElement::mount(Element* parent, WidgetPtr widget) {
  // The controller first: the first build reads its offset.
  auto* p = static_cast<const ScrollablePrimitive*>(widget.get());
  controller_ = p->controller;
  if (!controller_) {
    own_ = std::make_unique<ScrollController>();
    controller_ = own_.get();
  }
  controller_->element_ = this;
  PrimitiveElement::mount(parent, std::move(widget));
}

void ScrollableElement::update(WidgetPtr widget) {
  auto* p = static_cast<const ScrollablePrimitive*>(widget.get());
  // An own controller counts as null here, so a widget that still brings none keeps it, and its
  // offset with it.
  if (p->controller != (own_ ? nullptr : controller_)) {
    detachController();
    controller_ = p->controller;
    if (!controller_) {
      own_ = std::make_unique<ScrollController>();
      controller_ = own_.get();
    }
    controller_->element_ = this;
  }
  PrimitiveElement::update(std::move(widget));
}

void ScrollableElement::unmount() {
  detachController();
  PrimitiveElement::unmount();
}

void ScrollableElement::controllerGone() {
  // Read first, while the controller being destroyed still has its members; the replacement starts
  // from it.
  double offset = controller_->offset_;
  controller_ = nullptr;
  own_ = std::make_unique<ScrollController>(offset);
  controller_ = own_.get();
  controller_->element_ = this;
}

void ScrollableElement::detachController() {
  // Another element may have taken over the controller already, and its link must stay.
  if (controller_ && controller_->element_ == this) controller_->element_ = nullptr;
  controller_ = nullptr;
  own_.reset();
}

bool ScrollableElement::handleEvent(const InputEvent& event) {
  if (event.kind == EventKind::scrolled) {
    double offset = event.value.isDouble() ? event.value.asDouble()
                    : event.value.isInt()  ? double(event.value.asInt())
                                           : controller_->offset_;
    // Goes before refreshProps, so that the new "offset" prop equals what the renderer shows. A
    // value that is no number keeps the current offset.
    sentProps().set("offset", offset);
    controller_->offset_ = offset;
    refreshProps();
    offsetChanged();
    controller_->notifyListeners();
  }
  return PrimitiveElement::handleEvent(event);
}

void ScrollableElement::addOwnProps(render::Props& props) const {
  props.set("offset", controller_->offset());
}

}  // namespace ui
