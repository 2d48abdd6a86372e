/*
 * Keeps the GTK widgets of one render tree node alive, sizes them and places them in its host box.
 * The default layout() asks each child's measure(), which answers from a small memo or falls
 * through to sizeFor(), and then puts the child's widget at its rectangle. The box comes back in
 * through measureContent() and arrangeContent(), so one layout() serves both passes. Widgets,
 * boxes and signal connections are recorded as they are made, and the destructor releases them in
 * a fixed order.
 */
#include "ui/gtk/rnode.h"

#include <algorithm>

#include "ui/gtk/layout_pass.h"
#include "ui/gtk/renderer.h"

namespace ui::gtk {

RNode::RNode(Renderer& r, const render::Node& node)
    : renderer(r), id(node.id), kind(node.kind), props(node.props) {}

RNode::~RNode() {
  for (gpointer& instance : connected_) {
    if (!instance) continue;  // gone before the node, and its handlers with it
    g_signal_handlers_disconnect_by_data(instance, this);
    // Without this, GLib would write null into a freed list element when the instance dies after
    // the node.
    g_object_remove_weak_pointer(G_OBJECT(instance), &instance);
  }
  // Taking the widgets apart may measure them: not through this node any more.
  for (GtkWidget* box : boxes_) setNodeBoxDelegate(box, nullptr);
  if (!owned_.empty()) {
    GtkWidget* main = owned_.front();
    if (GtkWidget* parent = gtk_widget_get_parent(main)) {
      gtk_container_remove(GTK_CONTAINER(parent), main);
    }
    gtk_widget_destroy(main);
  }
  // The references from own() keep these pointers valid through the destroy above, so they are
  // dropped last.
  for (GtkWidget* w : owned_) g_object_unref(w);
  for (GtkWidget* box : boxes_) g_object_unref(box);
}

GtkWidget* RNode::own(GtkWidget* widget) {
  g_object_ref_sink(widget);
  owned_.push_back(widget);
  return widget;
}

void RNode::connect(gpointer instance, const char* signal, GCallback callback, bool swapped) {
  g_signal_connect_data(instance, signal, callback, this, nullptr,
                        swapped ? G_CONNECT_SWAPPED : GConnectFlags(0));
  // One entry per instance is enough, since the destructor disconnects by data and so drops all
  // its handlers at once.
  if (std::find(connected_.begin(), connected_.end(), instance) == connected_.end()) {
    connected_.push_back(instance);
    g_object_add_weak_pointer(G_OBJECT(instance), &connected_.back());
  }
}

GtkWidget* RNode::newBox() {
  GtkWidget* box = newNodeBox(this);
  g_object_ref_sink(box);
  boxes_.push_back(box);
  return box;
}

void RNode::childrenChanged() {
  if (host()) hostChildren(children);
}

void RNode::hostChildren(const std::vector<RNode*>& nodes, const std::vector<GtkWidget*>& extra) {
  std::vector<GtkWidget*> widgets;
  for (RNode* n : nodes) widgets.push_back(n->widget());
  widgets.insert(widgets.end(), extra.begin(), extra.end());
  setNodeBoxChildren(host(), widgets);
}

Size RNode::measure(const Constraints& c) {
  std::uint64_t epoch = layoutEpoch();
  if (epoch != memoEpoch_) {
    // A new epoch outdates every size, and each node notices on its next measure.
    memo_.clear();
    memoEpoch_ = epoch;
  }
  for (const Memo& m : memo_) {
    if (m.constraints == c) return m.size;
  }
  countMeasurement();
  Size size = c.constrain(sizeFor(c));
  // At most eight sizes are kept: a ninth set of constraints pushes out the oldest.
  if (memo_.size() >= 8) memo_.erase(memo_.begin());
  memo_.push_back({c, size});
  return size;
}

void RNode::invalidateLayout() {
  for (RNode* n = this; n; n = n->parent) n->memo_.clear();
}

Size RNode::sizeFor(const Constraints& c) { return measureWidget(widget(), c); }

Size RNode::layout(const Constraints& c, bool place) {
  Size size = c.smallest();
  for (RNode* ch : children) {
    // Width and height grow separately: from a smallest size of 0x0, children of 80x20 and 50x40
    // give 80x40.
    Size s = ch->measure(c);
    size.width = std::max(size.width, s.width);
    size.height = std::max(size.height, s.height);
  }
  if (place) {
    for (RNode* ch : children) this->place(ch, {0, 0, size.width, size.height});
  }
  return size;
}

void RNode::place(RNode* child, const Rect& rect) { placeWidget(child->widget(), rect); }

void RNode::placeWidget(GtkWidget* widget, const Rect& rect) {
  if (GtkWidget* box = host()) placeInNodeBox(box, widget, rect);
}

RNode* RNode::child(std::string_view slot) const {
  // Children and slots pair up by index, so a child beyond the end of the slots is not found.
  for (std::size_t i = 0; i < children.size() && i < slots.size(); ++i) {
    if (slots[i] == slot) return children[i];
  }
  return nullptr;
}

std::vector<RNode*> RNode::childrenIn(std::string_view slot) const {
  std::vector<RNode*> found;
  for (std::size_t i = 0; i < children.size() && i < slots.size(); ++i) {
    if (slots[i] == slot) found.push_back(children[i]);
  }
  return found;
}

bool RNode::wants(EventKind kind) const {
  return (std::uint64_t(props.getInt("events")) & eventBit(kind)) != 0;
}

}  // namespace ui::gtk
