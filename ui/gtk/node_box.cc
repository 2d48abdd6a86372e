/*
 * Implements a windowless GtkContainer that leaves sizes, child rectangles and decoration to a
 * BoxDelegate. On allocation it empties `placed`, has the delegate refill it through
 * placeInNodeBox, and allocates the visible children from it; drawing later reads the same map to
 * choose which children to paint. Without a delegate the box measures zero and its children are
 * put out of sight.
 */
#include "ui/gtk/node_box.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// `children` gives the drawing order. `placed` holds rectangles relative to the box's corner, from
// the latest arrangement.
struct NodeBoxData {
  ui::gtk::BoxDelegate* delegate = nullptr;
  std::vector<GtkWidget*> children;
  std::map<GtkWidget*, GdkRectangle> placed;
};

}  // namespace

G_BEGIN_DECLS
#define SKELVAN_TYPE_NODE_BOX (skelvan_node_box_get_type())
G_DECLARE_FINAL_TYPE(SkelvanNodeBox, skelvan_node_box, SKELVAN, NODE_BOX, GtkContainer)
G_END_DECLS

struct _SkelvanNodeBox {
  GtkContainer parent_instance;
  // Held by pointer because GObject hands out zeroed memory without running C++ constructors.
  NodeBoxData* data;
};

G_DEFINE_TYPE(SkelvanNodeBox, skelvan_node_box, GTK_TYPE_CONTAINER)

namespace {

// Where unplaced children go: far outside any window, at their natural size.
constexpr int kAway = -100000;

ui::gtk::BoxDelegate* delegateOf(GtkWidget* widget) {
  return SKELVAN_NODE_BOX(widget)->data->delegate;
}

// Infinity, NaN and negative sizes become 0, and others round to the nearest pixel: 10.5 gives 11.
int toPixels(double v) { return std::isfinite(v) ? int(std::lround(std::max(0.0, v))) : 0; }

void preferredWidth(GtkWidget* widget, int* minimum, int* natural) {
  int min = 0, nat = 0;
  if (auto* d = delegateOf(widget)) {
    nat = toPixels(d->measureContent({}).width);
    // GTK needs minimum <= natural, so a natural width of 80 with a minimumWidth of 120 reports 80
    // for both.
    min = std::min(nat, toPixels(d->minimumWidth()));
  }
  *minimum = min;
  *natural = nat;
}

void preferredHeight(GtkWidget* widget, int* minimum, int* natural) {
  int h = 0;
  if (auto* d = delegateOf(widget)) h = toPixels(d->measureContent({}).height);
  *minimum = *natural = h;
}

void preferredHeightForWidth(GtkWidget* widget, int width, int* minimum, int* natural) {
  int h = 0;
  if (auto* d = delegateOf(widget)) {
    // Equal bounds fix the width and leave the height free: a width of 200 is measured as {200,
    // 200, 0, kUnbounded}.
    h = toPixels(d->measureContent({double(width), double(width), 0, ui::gtk::kUnbounded}).height);
  }
  *minimum = *natural = h;
}

void preferredWidthForHeight(GtkWidget* widget, int height, int* minimum, int* natural) {
  int w = 0;
  if (auto* d = delegateOf(widget)) {
    w = toPixels(d->measureContent({0, ui::gtk::kUnbounded, double(height), double(height)}).width);
  }
  *minimum = *natural = w;
}

GtkSizeRequestMode requestMode(GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void sizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  NodeBoxData& data = *SKELVAN_NODE_BOX(widget)->data;
  // Without this, a child the delegate no longer places would keep its old rectangle and still be
  // drawn.
  data.placed.clear();
  if (data.delegate)
    data.delegate->arrangeContent({double(allocation->width), double(allocation->height)});
  // Grows by the clips of placed children, so what they draw beyond the box is not cut off.
  // Unplaced ones are left out, or the clip would stretch to kAway.
  GdkRectangle clip = *allocation;
  for (GtkWidget* child : std::vector<GtkWidget*>(data.children)) {
    if (!gtk_widget_get_visible(child)) continue;
    int minW, natW;
    gtk_widget_get_preferred_width(child, &minW, &natW);
    GtkAllocation a;
    auto it = data.placed.find(child);
    if (it != data.placed.end()) {
      a = it->second;
      // The box has no window of its own, so child allocations share its parent's coordinates and
      // need the box's offset.
      a.x += allocation->x;
      a.y += allocation->y;
      // GTK warns of a button squeezed below its padding and draws it wrong: it keeps its
      // minimum and is clipped instead.
      if (GTK_IS_BUTTON(child)) {
        a.width = std::max(a.width, minW);
        int minH, natH;
        gtk_widget_get_preferred_height_for_width(child, a.width, &minH, &natH);
        a.height = std::max(a.height, minH);
      }
    } else {
      int minH, natH;
      gtk_widget_get_preferred_height_for_width(child, natW, &minH, &natH);
      a = {kAway, kAway, natW, natH};
    }
    gtk_widget_size_allocate(child, &a);
    if (it != data.placed.end()) {
      GdkRectangle childClip;
      gtk_widget_get_clip(child, &childClip);
      gdk_rectangle_union(&clip, &childClip, &clip);
    }
  }
  gtk_widget_set_clip(widget, &clip);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  NodeBoxData& data = *SKELVAN_NODE_BOX(widget)->data;
  ui::Size size{double(gtk_widget_get_allocated_width(widget)),
                double(gtk_widget_get_allocated_height(widget))};
  if (data.delegate) data.delegate->drawBackground(cr, size);
  // The save and restore confine the delegate's clip to the children; the foreground is drawn
  // without it.
  cairo_save(cr);
  if (data.delegate) data.delegate->clipChildren(cr, size);
  for (GtkWidget* child : data.children) {
    if (data.placed.count(child)) gtk_container_propagate_draw(GTK_CONTAINER(widget), child, cr);
  }
  cairo_restore(cr);
  if (data.delegate) data.delegate->drawForeground(cr, size);
  return FALSE;
}

void add(GtkContainer* container, GtkWidget* child) {
  SKELVAN_NODE_BOX(container)->data->children.push_back(child);
  // Takes the child's floating reference, or adds one; gtk_widget_unparent in remove gives it
  // back.
  gtk_widget_set_parent(child, GTK_WIDGET(container));
}

void remove(GtkContainer* container, GtkWidget* child) {
  NodeBoxData& data = *SKELVAN_NODE_BOX(container)->data;
  auto it = std::find(data.children.begin(), data.children.end(), child);
  if (it == data.children.end()) return;
  // Read first, because unparenting may drop the last reference to the child.
  bool visible = gtk_widget_get_visible(child);
  data.children.erase(it);
  data.placed.erase(child);
  gtk_widget_unparent(child);
  if (visible) gtk_widget_queue_resize(GTK_WIDGET(container));
}

void forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer user_data) {
  // A copy: the callback may remove the child.
  for (GtkWidget* child : std::vector<GtkWidget*>(SKELVAN_NODE_BOX(container)->data->children)) {
    callback(child, user_data);
  }
}

void finalize(GObject* object) {
  // Pairs with the new in skelvan_node_box_init. GObject may run dispose more than once, but
  // finalize only once.
  delete SKELVAN_NODE_BOX(object)->data;
  G_OBJECT_CLASS(skelvan_node_box_parent_class)->finalize(object);
}

}  // namespace

static void skelvan_node_box_class_init(SkelvanNodeBoxClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_request_mode = requestMode;
  widget->get_preferred_width = preferredWidth;
  widget->get_preferred_height = preferredHeight;
  widget->get_preferred_height_for_width = preferredHeightForWidth;
  widget->get_preferred_width_for_height = preferredWidthForHeight;
  widget->size_allocate = sizeAllocate;
  widget->draw = draw;
  GtkContainerClass* container = GTK_CONTAINER_CLASS(klass);
  container->add = add;
  container->remove = remove;
  container->forall = forall;
  gtk_widget_class_set_css_name(widget, "nodebox");
}

static void skelvan_node_box_init(SkelvanNodeBox* self) {
  self->data = new NodeBoxData;
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

namespace ui::gtk {

GtkWidget* newNodeBox(BoxDelegate* delegate) {
  auto* box = SKELVAN_NODE_BOX(g_object_new(SKELVAN_TYPE_NODE_BOX, nullptr));
  box->data->delegate = delegate;
  return GTK_WIDGET(box);
}

void setNodeBoxDelegate(GtkWidget* box, BoxDelegate* delegate) {
  SKELVAN_NODE_BOX(box)->data->delegate = delegate;
}

bool isNodeBox(GtkWidget* widget) { return SKELVAN_IS_NODE_BOX(widget); }

void setNodeBoxChildren(GtkWidget* widget, const std::vector<GtkWidget*>& wanted) {
  NodeBoxData& data = *SKELVAN_NODE_BOX(widget)->data;
  // The order counts too; an identical list returns without queueing a resize.
  if (data.children == wanted) return;
  for (GtkWidget* child : std::vector<GtkWidget*>(data.children)) {
    if (std::find(wanted.begin(), wanted.end(), child) == wanted.end()) {
      gtk_container_remove(GTK_CONTAINER(widget), child);
    }
  }
  for (GtkWidget* child : wanted) {
    if (gtk_widget_get_parent(child) == widget) continue;
    if (GtkWidget* old = gtk_widget_get_parent(child)) {
      // Removal drops the old parent's reference, so this one keeps the child alive until the new
      // box holds it.
      g_object_ref(child);
      gtk_container_remove(GTK_CONTAINER(old), child);
      gtk_container_add(GTK_CONTAINER(widget), child);
      g_object_unref(child);
    } else {
      gtk_container_add(GTK_CONTAINER(widget), child);
    }
  }
  // Adding only appends, so this sets the order. With A, B present and C, A wanted, the loops
  // leave A, C and this line makes it C, A.
  data.children = wanted;
  gtk_widget_queue_resize(widget);
}

void placeInNodeBox(GtkWidget* box, GtkWidget* child, const Rect& r) {
  // Edges are rounded rather than the width, so neighbours meet without gaps. With x 10.4 and
  // right edge 20.8 the child spans 10 to 21, and a neighbour starting at 20.8 also starts at 21.
  int x0 = int(std::lround(r.x)), y0 = int(std::lround(r.y));
  int x1 = int(std::lround(r.right())), y1 = int(std::lround(r.bottom()));
  SKELVAN_NODE_BOX(box)->data->placed[child] = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

Size measureWidget(GtkWidget* widget, const Constraints& c) {
  if (!gtk_widget_get_visible(widget)) return c.smallest();
  int minW = 0, natW = 0;
  gtk_widget_get_preferred_width(widget, &minW, &natW);
  // std::clamp needs its lower bound not above the upper one. If the constraints cross, the
  // minimum wins: 100 and 80 give 100.
  double width = std::clamp(double(natW), c.minWidth, std::max(c.minWidth, c.maxWidth));
  int minH = 0, natH = 0;
  // Uses the clamped width, not the natural one, so text that wraps when narrowed gets its taller
  // height.
  gtk_widget_get_preferred_height_for_width(widget, toPixels(width), &minH, &natH);
  double height = std::clamp(double(natH), c.minHeight, std::max(c.minHeight, c.maxHeight));
  return {width, height};
}

}  // namespace ui::gtk
