/*
 * Turns GDK pointer events into gesture events for the nodes of the render tree. A primary press
 * hit-tests the tree and stores one target per gesture; motion and release then work from those
 * stored targets, not from what lies under the pointer by then. The flags set along the way decide
 * which gesture wins: a long press, a move or a double press each rules out the tap. Two GLib
 * timers, for the long press and for a tap that may become a double tap, carry a bare pointer to
 * this object. The targets are bare pointers too, so a node must go through forget() before it is
 * destroyed.
 */
#include "ui/gtk/gestures.h"

#include <algorithm>
#include <cmath>

#include "ui/gtk/renderer.h"

namespace ui::gtk {

namespace {

constexpr double kSlop = 8;  // pixels a press may move and still be a tap

Rect windowRect(const Renderer& r, const RNode& node) {
  GtkWidget* w = node.widget();
  Offset o = r.windowOffset(w);
  return {o.x, o.y, double(gtk_widget_get_allocated_width(w)),
          double(gtk_widget_get_allocated_height(w))};
}

// The view's coordinates of an event: its root position against the view's origin.
Offset viewPoint(const Renderer& r, double xRoot, double yRoot) {
  GtkWidget* view = r.view();
  GdkWindow* window = gtk_widget_get_window(view);
  int ox = 0, oy = 0;
  // A view that is not realized has no GdkWindow, and its origin then counts as 0,0.
  if (window) gdk_window_get_origin(window, &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  // A widget without a window of its own draws in its parent's, so the origin found is the
  // parent's and the allocation must be added. With the window at 300 and the view at 40 inside
  // it, root x 500 becomes 500 - 340 = 160.
  if (!gtk_widget_get_has_window(view)) {
    ox += a.x;
    oy += a.y;
  }
  return {xRoot - ox, yRoot - oy};
}

}  // namespace

Gestures::~Gestures() { cancelTimers(); }

void Gestures::cancelTimers() {
  // Zero means no timer; g_source_remove() complains about an id that does not exist, so each id
  // goes back to zero once its source is gone.
  if (longTimer_) g_source_remove(longTimer_);
  if (tapTimer_) g_source_remove(tapTimer_);
  longTimer_ = tapTimer_ = 0;
  pendingTap_ = nullptr;
}

void Gestures::forget(const RNode* node) {
  std::erase(dragSources_, node);
  for (RNode** t :
       {&tapTarget_, &longTarget_, &panTarget_, &dragTarget_, &pointerTarget_, &dragger_}) {
    if (*t == node) *t = nullptr;
  }
  // A pending tap exists only while tapTimer_ runs, so the id is valid here.
  if (pendingTap_ == node) {
    g_source_remove(tapTimer_);
    tapTimer_ = 0;
    pendingTap_ = nullptr;
  }
}

// Walks down from the root, one child per level, and never backs up: once a child is chosen, the
// siblings it covers are out of the path even if nothing inside it wants the event. The path is
// empty when the point is outside the root.
std::vector<RNode*> Gestures::hitPath(Offset p) const {
  std::vector<RNode*> path;
  RNode* node = renderer_.root();
  while (node) {
    GtkWidget* w = node->widget();
    if (!gtk_widget_is_drawable(w) || !windowRect(renderer_, *node).contains(p)) break;
    path.push_back(node);
    RNode* next = nullptr;
    // Later children are tried first, so where siblings overlap the last one is hit.
    for (auto it = node->children.rbegin(); it != node->children.rend() && !next; ++it) {
      GtkWidget* cw = (*it)->widget();
      if (gtk_widget_is_drawable(cw) && windowRect(renderer_, **it).contains(p)) next = *it;
    }
    node = next;
  }
  return path;
}

RNode* Gestures::innermost(const std::vector<RNode*>& path, EventKind kind) const {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    // A disabled node is passed over, and an ancestor that wants the same event can get it.
    if ((*it)->wants(kind) && (*it)->enabled()) return *it;
  }
  return nullptr;
}

bool Gestures::handle(GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS: {
      // Root coordinates are used because an event's own x and y are relative to whichever
      // GdkWindow received it.
      const auto& b = event->button;
      return press(b, viewPoint(renderer_, b.x_root, b.y_root));
    }
    case GDK_BUTTON_RELEASE: {
      const auto& b = event->button;
      if (b.button != GDK_BUTTON_PRIMARY) return false;
      return release(viewPoint(renderer_, b.x_root, b.y_root));
    }
    case GDK_SCROLL: {
      const auto& s = event->scroll;
      return scroll(s, viewPoint(renderer_, s.x_root, s.y_root));
    }
    case GDK_MOTION_NOTIFY: {
      const auto& m = event->motion;
      return motion(event, viewPoint(renderer_, m.x_root, m.y_root), m.time);
    }
    default:
      return false;
  }
}

bool Gestures::press(const GdkEventButton& e, Offset p) {
  std::vector<RNode*> path = hitPath(p);
  if (path.empty()) return false;
  if (e.button == GDK_BUTTON_SECONDARY) {
    // GDK reports a double press in addition to the second plain press, which has already been
    // handled.
    if (e.type != GDK_BUTTON_PRESS) return false;
    if (RNode* target = innermost(path, EventKind::secondaryTap)) {
      renderer_.send(*target, EventKind::secondaryTap, {}, p);
      return true;
    }
    // On a desktop the secondary button does what a long press does, at once.
    RNode* target = innermost(path, EventKind::longPressStart);
    if (!target) return false;
    renderer_.send(*target, EventKind::longPressStart, {}, p);
    renderer_.send(*target, EventKind::longPressEnd, {}, p);
    return true;
  }
  if (e.button != GDK_BUTTON_PRIMARY) return false;
  RNode* dragger = nullptr;
  for (auto it = path.rbegin(); it != path.rend() && !dragger; ++it) {
    if ((*it)->takesDrags()) dragger = *it;
  }
  // A node that takes drags gets the double press itself, ahead of any doubleTap target.
  if (e.type == GDK_2BUTTON_PRESS && dragger) {
    dragger->doubleClicked();
    return true;
  }
  if (e.type == GDK_2BUTTON_PRESS) {
    RNode* target = innermost(path, EventKind::doubleTap);
    if (!target) return false;
    if (pendingTap_ == target) {
      g_source_remove(tapTimer_);
      tapTimer_ = 0;
      pendingTap_ = nullptr;
    }
    // GDK sends the second plain press before this event, and that press reset the flags. Setting
    // this one now keeps the coming release from counting as a tap.
    doubled_ = true;
    renderer_.send(*target, EventKind::doubleTap, {}, p);
    return true;
  }
  // A barrier tap: the press hit a route and nothing inside it.
  if (path.back()->wants(EventKind::dismiss)) {
    // This returns before pressed_ is set, so the release that follows does not become a tap.
    renderer_.send(*path.back(), EventKind::dismiss, {}, p);
    return true;
  }
  // Also drops a tap still waiting out the double-click time, so the first half of a double tap
  // sends no tap.
  cancelTimers();
  pressed_ = true;
  moved_ = longPressed_ = panning_ = doubled_ = false;
  start_ = last_ = p;
  velocity_ = {};
  lastTime_ = e.time;
  dragger_ = dragger;
  dragSources_.clear();
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if ((*it)->kind == "dragSource") dragSources_.push_back(*it);
  }
  tapTarget_ = innermost(path, EventKind::tap);
  longTarget_ = innermost(path, EventKind::longPressStart);
  panTarget_ = innermost(path, EventKind::panStart);
  // Such a pan gives way when a drag source lies at or inside the pan node on the path. For the
  // path pan, row, dragSource the pan is dropped and the source can be dragged; a press on an
  // empty part of the pan node still pans. A source outside the pan node does not count.
  if (panTarget_ && panTarget_->props.getBool("panBesideDrags", false)) {
    auto pan = std::ranges::find(path, panTarget_);
    auto source = std::find_if(pan, path.end(), [](RNode* n) { return n->kind == "dragSource"; });
    if (source != path.end()) panTarget_ = nullptr;
  }
  dragTarget_ = innermost(path, EventKind::horizontalDragEnd);
  pointerTarget_ = innermost(path, EventKind::pointerDown);
  RNode* upTarget = innermost(path, EventKind::pointerUp);
  // A node that wants only pointerUp is taken only when no enabled node on the path wants
  // pointerDown.
  if (!pointerTarget_) pointerTarget_ = upTarget;
  if (pointerTarget_ && pointerTarget_->wants(EventKind::pointerDown)) {
    renderer_.send(*pointerTarget_, EventKind::pointerDown, {}, p);
  }
  // The other nodes that want pointerDown hear of it too, outermost first, after the innermost
  // one.
  for (RNode* node : path) {
    if (node != pointerTarget_ && node->wants(EventKind::pointerDown)) {
      renderer_.send(*node, EventKind::pointerDown, {}, p);
    }
  }
  if (longTarget_) {
    longTimer_ = g_timeout_add(
        kLongPressMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Gestures*>(data);
          // The source ends when this returns, so the id is cleared first; otherwise a later
          // release would try to remove a dead source.
          self->longTimer_ = 0;
          if (self->longTarget_ && self->pressed_ && !self->moved_) {
            self->longPressed_ = true;
            self->renderer_.send(*self->longTarget_, EventKind::longPressStart, {}, self->last_);
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }
  return tapTarget_ || longTarget_ || panTarget_ || dragTarget_ || pointerTarget_ || dragger_;
}

bool Gestures::scroll(const GdkEventScroll& e, Offset p) {
  double steps = 0;
  if (e.direction == GDK_SCROLL_UP) steps = -1;
  if (e.direction == GDK_SCROLL_DOWN) steps = 1;
  if (e.direction == GDK_SCROLL_SMOOTH) steps = e.delta_y;
  // Horizontal scrolling ends here, as does a smooth event without a vertical part.
  if (steps == 0) return false;
  std::vector<RNode*> path = hitPath(p);
  for (RNode* node : path) {
    if (node->wants(EventKind::pointerSignal)) {
      renderer_.send(*node, EventKind::pointerSignal, {}, p);
    }
  }
  // Unlike the signal above, the wheel goes from the innermost node outwards and stops at the
  // first that accepts it.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if ((*it)->wheel(p, steps)) return true;
  }
  return false;
}

bool Gestures::motion(GdkEvent* event, Offset p, std::uint32_t time) {
  if (!pressed_) return false;
  Offset delta{p.x - last_.x, p.y - last_.y};
  // Velocity is in pixels per second: 12 pixels in 8 ms give 1500. Events with the same timestamp
  // keep the previous value, which avoids dividing by zero.
  if (time > lastTime_) {
    double dt = (time - lastTime_) / 1000.0;
    velocity_ = {delta.x / dt, delta.y / dt};
  }
  lastTime_ = time;
  last_ = p;
  // Once set, this lasts until the next press, even if the pointer comes back. An offset of 5,6 is
  // about 7.8 pixels and still a tap; 6,6 is about 8.5 and a move.
  if (!moved_ && std::hypot(p.x - start_.x, p.y - start_.y) > kSlop) {
    moved_ = true;
    if (longTimer_) {
      g_source_remove(longTimer_);
      longTimer_ = 0;
    }
  }
  // After a long press has begun, motion belongs to it and can no longer start a pan or a drag.
  if (longPressed_) {
    if (longTarget_) renderer_.send(*longTarget_, EventKind::longPressMove, {}, p);
    return true;
  }
  // Follows the pointer from the first motion, without waiting for the slop.
  if (dragger_ && !panTarget_) {
    dragger_->dragBy(delta);
    return true;
  }
  if (moved_ && !panTarget_ && !dragSources_.empty()) {
    RNode* source = dragSources_.front();
    dragSources_.clear();
    // The drag takes the pointer from here on: no tap, no pan.
    pressed_ = false;
    return source->beginDrag(event);
  }
  if (moved_ && panTarget_) {
    if (!panning_) {
      panning_ = true;
      renderer_.send(*panTarget_, EventKind::panStart, {}, start_);
      // The first update covers the whole way from the press, so the deltas add up to the full
      // distance. Pressed at x 100 with motions to 105 and 110, the pan starts at 110 with a delta
      // of 10, not 5.
      delta = {p.x - start_.x, p.y - start_.y};
    }
    renderer_.sendEvent({panTarget_->id, EventKind::panUpdate, p, delta, {}, {}});
    return true;
  }
  // A horizontal drag target hears nothing until the release, but the motion is reported as used.
  return moved_ && dragTarget_;
}

bool Gestures::release(Offset p) {
  if (!pressed_) return false;
  pressed_ = false;
  if (longTimer_) {
    g_source_remove(longTimer_);
    longTimer_ = 0;
  }
  bool used = false;
  if (pointerTarget_ && pointerTarget_->wants(EventKind::pointerUp)) {
    renderer_.send(*pointerTarget_, EventKind::pointerUp, {}, p);
    used = true;
  }
  if (longPressed_) {
    if (longTarget_) renderer_.send(*longTarget_, EventKind::longPressEnd, {}, p);
    return true;
  }
  // No return here: a horizontal drag target of the same press is still told of its end below.
  if (panning_ && panTarget_) {
    renderer_.sendEvent({panTarget_->id, EventKind::panEnd, p, {}, velocity_, {}});
    used = true;
  }
  if (moved_ && dragTarget_) {
    renderer_.sendEvent({dragTarget_->id, EventKind::horizontalDragEnd, p, {}, velocity_, {}});
    return true;
  }
  if (moved_ || doubled_ || !tapTarget_) return used;
  if (tapTarget_->wants(EventKind::doubleTap)) {
    // Wait for a second press before this counts as a tap.
    pendingTap_ = tapTarget_;
    pendingTapAt_ = p;
    int ms = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
    tapTimer_ = g_timeout_add(
        guint(ms),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Gestures*>(data);
          // Both this id and pendingTap_ are cleared before the tap is sent, so a handler that
          // makes forget() run finds no pending tap with a dead timer.
          self->tapTimer_ = 0;
          self->sendTap();
          return G_SOURCE_REMOVE;
        },
        this);
    return true;
  }
  renderer_.send(*tapTarget_, EventKind::tap, {}, p);
  return true;
}

void Gestures::sendTap() {
  RNode* target = pendingTap_;
  pendingTap_ = nullptr;
  if (target) renderer_.send(*target, EventKind::tap, {}, pendingTapAt_);
}

}  // namespace ui::gtk
