/*
 * Applies the core's updates to a map of nodes that own GTK widgets, and carries input, focus,
 * keys, window metrics and rectangles back. The core numbers each input, and an update says which
 * number it had seen; comparing the two keeps an old update from undoing a newer edit or focus
 * change. Within an update, nodes are created, given props, linked to their children, removed, and
 * then the root, focus and rectangles follow. Rectangles are gathered in one idle callback and
 * compared with the last ones sent, so that just the differences go out.
 */
#include "ui/gtk/renderer.h"

#include <algorithm>

#include "ui/gtk/keys.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/layout_pass.h"
#include "ui/gtk/window_metrics.h"

namespace ui::gtk {

namespace {

// Rectangles go out after GTK has laid out and painted.
constexpr int kRectsPriority = G_PRIORITY_DEFAULT_IDLE;

// Counts the steps up to the root. The parent pointers must still be valid, so sorting by depth
// comes before the first node is destroyed.
int depthOf(const RNode* node) {
  int depth = 0;
  for (const RNode* p = node->parent; p; p = p->parent) ++depth;
  return depth;
}

}  // namespace

Renderer::Renderer(GtkWidget* view, Core& core)
    : view_(view), core_(core), gestures_(*this), tooltips_(view) {
  // The mouse's back button is the back key wherever it is pressed: taken on the way down,
  // before a text field or a scroller below the pointer can keep it.
  backButton_ = gtk_gesture_multi_press_new(view_);
  // Other buttons pass this gesture by and reach the widgets below as usual.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(backButton_), kBackButton);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(backButton_), GTK_PHASE_CAPTURE);
  g_signal_connect(backButton_, "pressed",
                   G_CALLBACK(+[](GtkGesture* gesture, int, double, double, gpointer self) {
                     // Claiming the press denies it to the widgets under the pointer.
                     gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
                     static_cast<Renderer*>(self)->goBack();
                   }),
                   this);
}

Renderer::~Renderer() {
  g_object_unref(backButton_);
  // A pending idle callback holds a bare pointer to this renderer and would run after it is gone.
  if (rectsSource_) g_source_remove(rectsSource_);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(view_))) {
    gtk_container_remove(GTK_CONTAINER(view_), child);
  }
  // Children first, so that no node outlives the widgets it sits in.
  std::vector<RNode*> all;
  // Depths are read while all nodes exist; only then does the erasing start.
  for (auto& [id, node] : nodes_) all.push_back(node.get());
  std::stable_sort(all.begin(), all.end(),
                   [](RNode* a, RNode* b) { return depthOf(a) > depthOf(b); });
  for (RNode* node : all) nodes_.erase(node->id);
}

RNode* Renderer::find(render::NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

void Renderer::apply(const render::Update& update, std::uint64_t inputsSeen) {
  // Set before any node updates, since editPending() compares against it while the props are
  // applied.
  inputsSeen_ = inputsSeen;
  std::set<RNode*> focusChanged;
  bool everything = false;
  auto afterProps = [&](RNode* node, const std::set<std::string>& names) {
    // Names of removed props are included too, so that a node can return to its default for them.
    node->update(names);
    if (names.count("tooltip")) tooltips_.set(node->widget(), node->props.getString("tooltip"));
    if (node->kind == "tooltip" && names.count("message")) {
      tooltips_.set(node->widget(), node->props.getString("message"));
    }
    if (names.count("enabled")) gtk_widget_set_sensitive(node->widget(), node->enabled());
    if (names.count("track")) {
      if (node->props.getBool("track")) {
        tracked_.insert(node);
      } else {
        tracked_.erase(node);
      }
    }
    if (names.count("focused")) focusChanged.insert(node);
    // The theme and the text scale size every node.
    if (names.count("theme") || names.count("textScale") || names.count("factor")) {
      everything = true;
    }
    node->invalidateLayout();
    gtk_widget_queue_resize(node->widget());
  };

  std::vector<RNode*> made;
  for (const render::Node& n : update.created) {
    std::unique_ptr<RNode> node = makeNode(*this, n);
    node->create();
    gtk_widget_show(node->widget());
    made.push_back(node.get());
    // The map now owns the node; the pointer kept in `made` stays good because only the ownership
    // moves.
    nodes_[n.id] = std::move(node);
  }
  // A second pass, so that find() knows all the new nodes before the first of them reads its
  // props.
  for (RNode* node : made) {
    std::set<std::string> names;
    for (const auto& p : node->props) names.insert(p.name);
    afterProps(node, names);
  }
  for (const render::PropsChange& change : update.changed) {
    RNode* node = find(change.id);
    if (!node) continue;
    std::set<std::string> names;
    for (const auto& p : change.set) {
      node->props.set(p.name, p.value);
      names.insert(p.name);
    }
    for (const auto& name : change.removed) {
      node->props.erase(name);
      names.insert(name);
    }
    afterProps(node, names);
  }
  // Children are linked once all new nodes exist, as a parent may be listed before its child.
  for (const render::Node& n : update.created) setChildren(find(n.id), n.children, n.slots);
  for (const render::ChildrenChange& change : update.reparented) {
    if (RNode* node = find(change.id)) setChildren(node, change.children, change.slots);
  }

  std::vector<RNode*> removed;
  for (render::NodeId id : update.removed) {
    if (RNode* node = find(id)) removed.push_back(node);
  }
  std::set<RNode*> going(removed.begin(), removed.end());
  for (RNode* node : removed) {
    for (RNode* child : node->children) {
      // A child that stays but was moved in this update already points at its new parent; only one
      // still pointing here is cut loose.
      if (!going.count(child) && child->parent == node) child->parent = nullptr;
    }
    if (node->parent && !going.count(node->parent)) node->parent->invalidateLayout();
  }
  // Deepest first, so that a child goes before the parent that holds it. The order is settled
  // before the first destroy() because depthOf() walks the parents.
  std::stable_sort(removed.begin(), removed.end(),
                   [](RNode* a, RNode* b) { return depthOf(a) > depthOf(b); });
  for (RNode* node : removed) destroy(node);

  if (update.root) {
    // An unknown id gives null, and the view is then left empty.
    RNode* next = find(*update.root);
    GtkWidget* current = gtk_bin_get_child(GTK_BIN(view_));
    GtkWidget* wanted = next ? next->widget() : nullptr;
    if (current != wanted) {
      if (current) gtk_container_remove(GTK_CONTAINER(view_), current);
      if (wanted) {
        // A GTK widget can have one parent, so a node that becomes the root must leave its old
        // container first.
        if (GtkWidget* old = gtk_widget_get_parent(wanted)) {
          gtk_container_remove(GTK_CONTAINER(old), wanted);
        }
        gtk_container_add(GTK_CONTAINER(view_), wanted);
      }
    }
    root_ = next;
  }
  if (everything) startLayoutPass();
  // Focus comes after the root is in place, since a widget outside the window cannot take the
  // keyboard.
  applyFocus(focusChanged);
  keepKeys();
  scheduleRects();
  // Updates without a root do not count: the report waits for the first one that leaves something
  // to show, and goes out once.
  if (root_ && !firstFrameReported_) {
    firstFrameReported_ = true;
    core_.report(report::FirstFrame{});
    if (onFirstFrame_) onFirstFrame_();
  }
}

void Renderer::setChildren(RNode* node, const std::vector<render::NodeId>& ids,
                           const std::vector<std::string>& slots) {
  if (!node) return;
  node->children.clear();
  node->slots.clear();
  // Children and slots stay in step: an id that is not found is left out of both, and a missing
  // slot name becomes an empty string.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    RNode* child = find(ids[i]);
    if (!child) continue;
    child->parent = node;
    node->children.push_back(child);
    node->slots.push_back(i < slots.size() ? slots[i] : std::string());
  }
  node->childrenChanged();
  node->invalidateLayout();
  gtk_widget_queue_resize(node->widget());
}

// Everything that refers to the node by pointer or id lets go before the last line frees it.
void Renderer::destroy(RNode* node) {
  gestures_.forget(node);
  tooltips_.set(node->widget(), "");
  tracked_.erase(node);
  std::erase_if(edits_, [node](const auto& e) { return e.first.first == node->id; });
  if (root_ == node) root_ = nullptr;
  nodes_.erase(node->id);
}

void Renderer::applyFocus(const std::set<RNode*>& changed) {
  // The user moved the focus after the core built this update, so its idea of the focus is out of
  // date. With focus input 5 and an update that saw 4, nothing happens.
  if (changed.empty() || inputsSeen_ < focusEdit_) return;
  RNode* gained = nullptr;
  for (RNode* node : changed) {
    if (node->props.getBool("focused")) gained = node;
  }
  // Grabbing makes GTK signal a focus change; the flag keeps userFocused() from sending it to the
  // core as the user's doing.
  grabbing_ = true;
  if (gained) {
    // An autofocus leaves the page where it opened.
    std::vector<RNode*> held;
    if (gained->props.getBool("autofocused")) {
      for (RNode* p = gained->parent; p; p = p->parent) {
        if (p->scrolls()) held.push_back(p);
      }
    }
    // The scrollers above are told not to follow during the grab and are switched back right
    // after.
    for (RNode* p : held) p->followFocus(false);
    GtkWidget* w = gained->focusWidget();
    if (!gtk_widget_has_focus(w)) gtk_widget_grab_focus(w);
    for (RNode* p : held) p->followFocus(true);
  } else {
    for (RNode* node : changed) {
      if (gtk_widget_has_focus(node->focusWidget())) gtk_widget_grab_focus(view_);
    }
  }
  grabbing_ = false;
}

void Renderer::keepKeys() {
  GtkWidget* top = gtk_widget_get_toplevel(view_);
  if (!GTK_IS_WINDOW(top)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
  // A focus widget that is hidden or unmapped no longer gets keys, so it counts as none.
  if (focus && gtk_widget_is_drawable(focus)) return;
  grabbing_ = true;
  gtk_widget_grab_focus(view_);
  grabbing_ = false;
}

void Renderer::userFocused(const RNode& node) {
  if (grabbing_ || !node.wants(EventKind::focus)) return;
  // The number is kept so that applyFocus() can tell updates built before this focus change.
  focusEdit_ = core_.input({node.id, EventKind::focus, {}, {}, {}, {}});
}

void Renderer::send(const RNode& node, EventKind kind, Value value, Offset position) {
  core_.input({node.id, kind, position, {}, {}, std::move(value)});
}

void Renderer::sendEvent(InputEvent event) { core_.input(std::move(event)); }

void Renderer::sendEdit(RNode& node, const std::string& prop, EventKind kind, Value value) {
  if (prop == "text") node.invalidateLayout();  // typed text may take another line
  // A later edit of the same prop overwrites the number, so the core must have seen the newest one
  // before its value is applied.
  edits_[{node.id, prop}] = core_.input({node.id, kind, {}, {}, {}, std::move(value)});
}

bool Renderer::editPending(const RNode& node, const std::string& prop) const {
  auto it = edits_.find({node.id, prop});
  // With edit 3 remembered, an update that saw 2 is still pending and one that saw 3 is not.
  return it != edits_.end() && it->second > inputsSeen_;
}

bool Renderer::key(GdkEventKey* event) {
  // GDK marks no repeats; a press while the key is already down is one.
  bool repeat = event->type == GDK_KEY_PRESS && keyDown_ == event->keyval;
  // Only the last pressed key is remembered, and any release clears it: pressing A, then B, then A
  // again is no repeat.
  keyDown_ = event->type == GDK_KEY_PRESS ? event->keyval : 0;
  KeyEvent k = toKeyEvent(*event, repeat);
  core_.key(k);
  return isNavigationKey(k.key);
}

void Renderer::goBack() {
  core_.key({.kind = KeyEventKind::down, .key = LogicalKey::goBack});
  core_.key({.kind = KeyEventKind::up, .key = LogicalKey::goBack});
}

Offset Renderer::windowOffset(GtkWidget* widget) const {
  int x = 0, y = 0;
  // Widgets without common ground in the window get a point far outside, which sendRects() filters
  // out.
  if (!gtk_widget_translate_coordinates(widget, view_, 0, 0, &x, &y)) return {-1e9, -1e9};
  return {double(x), double(y)};
}

void Renderer::allocated() {
  report::Window w = windowMetrics(view_);
  // The first call reports even when the metrics equal a default report::Window.
  if (!windowSent_ || !(w == sentWindow_)) {
    windowSent_ = true;
    sentWindow_ = w;
    core_.report(w);
  }
  scheduleRects();
}

void Renderer::moved() { scheduleRects(); }

void Renderer::lifecycle(AppLifecycleState state) {
  if (state == sentLifecycle_) return;
  sentLifecycle_ = state;
  core_.report(report::Lifecycle{state});
}

void Renderer::scheduleRects() {
  // However many changes ask for it, one pass is pending at a time.
  if (rectsSource_) return;
  rectsSource_ = g_idle_add_full(
      kRectsPriority,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Renderer*>(data);
        // Cleared first, so that a change made during sendRects() can schedule another pass.
        self->rectsSource_ = 0;
        self->sendRects();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Renderer::sendRects() {
  auto rectOf = [this](RNode* node) {
    GtkWidget* w = node->widget();
    Offset o = windowOffset(w);
    return Rect{o.x, o.y, double(gtk_widget_get_allocated_width(w)),
                double(gtk_widget_get_allocated_height(w))};
  };
  std::map<render::NodeId, Rect> now;
  for (RNode* node : tracked_) {
    if (!gtk_widget_is_drawable(node->widget())) continue;
    Rect r = rectOf(node);
    bool seen = r.x > -1e5 && r.y > -1e5;
    for (RNode* p = node->parent; p && seen; p = p->parent) {
      // A node counts as seen only if it overlaps each scroller above it; a row scrolled out of
      // its list is dropped and later reported as gone.
      if (p->scrolls()) seen = r.overlaps(rectOf(p));
    }
    if (seen) now[node->id] = r;
  }
  report::Rects out;
  for (const auto& [id, rect] : now) {
    auto it = sentRects_.find(id);
    if (it == sentRects_.end() || !(it->second == rect)) out.rects.emplace_back(id, rect);
  }
  for (const auto& [id, rect] : sentRects_) {
    if (!now.count(id)) out.gone.push_back(id);
  }
  // What was seen now becomes the base for the next comparison.
  sentRects_ = std::move(now);
  if (!out.rects.empty() || !out.gone.empty()) core_.report(std::move(out));
}

}  // namespace ui::gtk
