// Scrolling kinds: a scroll view around one child, and the lazy list and grid, whose rows
// the core builds only near the viewport. Each is a GTK scrolled window over a node box
// that lays out the content; the scroll offset is the renderer's while the user scrolls.

#include <algorithm>
#include <cmath>

#include "ui/gtk/box_node.h"
#include "ui/gtk/gestures.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/props_read.h"
#include "ui/gtk/renderer.h"

namespace ui::gtk {

namespace {

class Scroller final : public RNode {
 public:
  using RNode::RNode;

  void create() override {
    scrolled_ = own(gtk_scrolled_window_new(nullptr, nullptr));
    viewport_ = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport_), GTK_SHADOW_NONE);
    // Presses on the rows reach the view's gestures through the viewport's window.
    gtk_widget_add_events(viewport_, kPointerEvents);
    content_ = newBox();
    gtk_container_add(GTK_CONTAINER(viewport_), content_);
    gtk_container_add(GTK_CONTAINER(scrolled_), viewport_);
    gtk_widget_show_all(scrolled_);
    // A widget given the focus scrolls into view, with its rectangle as GTK has it: the core
    // has no rectangle of a widget scrolled out of sight. The scroll reaches the core as the
    // user's.
    followFocus(true);
    for (GtkAdjustment* a : {hadjustment(), vadjustment()}) {
      connect(a, "value-changed", G_CALLBACK(+[](Scroller* self) { self->scrolledByUser(); }),
              true);
      connect(a, "changed", G_CALLBACK(+[](Scroller* self) { self->applyOffset(); }), true);
    }
  }
  GtkWidget* widget() const override { return scrolled_; }
  GtkWidget* host() const override { return content_; }
  bool scrolls() const override { return true; }
  void followFocus(bool follow) override {
    gtk_container_set_focus_hadjustment(GTK_CONTAINER(content_), follow ? hadjustment() : nullptr);
    gtk_container_set_focus_vadjustment(GTK_CONTAINER(content_), follow ? vadjustment() : nullptr);
  }

  void update(const std::set<std::string>& changed) override {
    if (changed.count("axis")) {
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_),
                                     horizontal() ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                     horizontal() ? GTK_POLICY_NEVER : GTK_POLICY_AUTOMATIC);
    }
    if (changed.count("offset") && !renderer.editPending(*this, "offset")) {
      wanted_ = props.getDouble("offset");
      applyOffset();
    }
    gtk_widget_queue_resize(content_);
  }

  double minimumWidth() override { return horizontal() ? measureContent({}).width : 0; }

 protected:
  bool horizontal() const { return kind != "grid" && props.getString("axis") == "horizontal"; }
  GtkAdjustment* adjustment() const { return horizontal() ? hadjustment() : vadjustment(); }
  GtkAdjustment* hadjustment() const {
    return gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  }
  GtkAdjustment* vadjustment() const {
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  }

  // A scrolling view takes the room it is given along its axis.
  Size sizeFor(const Constraints& c) override {
    Size content =
        measureContent(horizontal() ? Constraints{0, kUnbounded, c.minHeight, c.maxHeight}
                                    : Constraints{c.minWidth, c.maxWidth, 0, kUnbounded});
    return c.constrain({c.boundedWidth() ? c.maxWidth : content.width,
                        c.boundedHeight() ? c.maxHeight : content.height});
  }

  // The content, in content coordinates; its cross size is the viewport's.
  Size layout(const Constraints& c, bool place) override {
    EdgeInsets pad = insetsProp(props, "padding");
    bool h = horizontal();
    double cross = h ? (c.boundedHeight() ? c.maxHeight : 0) : (c.boundedWidth() ? c.maxWidth : 0);
    double innerCross = std::max(0.0, cross - (h ? pad.top + pad.bottom : pad.left + pad.right));
    double extent = 0;
    if (kind == "scrollView") {
      if (!children.empty()) {
        Constraints cc = h ? Constraints{0, kUnbounded, innerCross, innerCross}
                           : Constraints{innerCross, innerCross, 0, kUnbounded};
        Size s = children.front()->measure(cc);
        if (place) this->place(children.front(), {pad.left, pad.top, s.width, s.height});
        extent = h ? s.width : s.height;
      }
    } else if (kind == "list") {
      // Rows one after the other at their own sizes, around the one the viewport starts in,
      // which sits where the core says; the core learns their sizes from the rectangles.
      extent = props.getDouble("contentExtent");
      double lead = h ? pad.left : pad.top;
      Constraints cc = h ? Constraints{0, kUnbounded, innerCross, innerCross}
                         : Constraints{innerCross, innerCross, 0, kUnbounded};
      std::vector<double> lengths;
      std::size_t anchor = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        Size s = children[i]->measure(cc);
        lengths.push_back(h ? s.width : s.height);
        if (children[i]->props.getInt("index") == props.getInt("anchorIndex")) anchor = i;
      }
      double at = props.getDouble("anchorOffset");
      for (std::size_t i = 0; i < anchor; ++i) at -= lengths[i];
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (place) {
          this->place(children[i], h ? Rect{lead + at, pad.top, lengths[i], innerCross}
                                     : Rect{pad.left, lead + at, innerCross, lengths[i]});
        }
        at += lengths[i];
      }
      extent = std::max(extent, at);
    } else {  // grid
      int columns = std::max<int>(1, int(props.getInt("columns", 1)));
      double tw = props.getDouble("tileWidth"), th = props.getDouble("tileHeight");
      double mainSpacing = props.getDouble("mainSpacing"),
             crossSpacing = props.getDouble("crossSpacing");
      std::int64_t count = props.getInt("itemCount");
      std::int64_t rows = (count + columns - 1) / columns;
      extent = rows > 0 ? double(rows) * (th + mainSpacing) - mainSpacing : 0;
      for (RNode* item : children) {
        std::int64_t index = item->props.getInt("index");
        Size s = item->measure(Constraints::tight({tw, th}));
        if (place) {
          this->place(item,
                      {pad.left + double(index % columns) * (tw + crossSpacing),
                       pad.top + double(index / columns) * (th + mainSpacing), s.width, s.height});
        }
      }
    }
    Size size =
        h ? Size{pad.left + extent + pad.right, cross} : Size{cross, pad.top + extent + pad.bottom};
    return c.constrain(size);
  }

 private:
  void scrolledByUser() {
    renderer.moved();
    if (setting_) return;
    double value = gtk_adjustment_get_value(adjustment());
    wanted_.reset();
    renderer.sendEdit(*this, "offset", EventKind::scrolled, Value(value));
  }
  // An offset the core set waits until the content is long enough to take it.
  void applyOffset() {
    if (!wanted_) return;
    GtkAdjustment* a = adjustment();
    double max = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
    double value = std::clamp(*wanted_, 0.0, std::max(0.0, max));
    setting_ = true;
    gtk_adjustment_set_value(a, value);
    setting_ = false;
    if (value == *wanted_) wanted_.reset();
  }

  GtkWidget* scrolled_ = nullptr;
  GtkWidget* viewport_ = nullptr;
  GtkWidget* content_ = nullptr;
  std::optional<double> wanted_;
  bool setting_ = false;
};

// A row of a list or a tile of a grid: its content, then a list's separator after it along
// the list's axis. A tile's content fills the tile.
class Item final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    if (children.size() == 1) return RNode::layout(c, place);
    bool h = parent && parent->props.getString("axis") == "horizontal";
    double along = 0, across = h ? c.minHeight : c.minWidth;
    std::vector<Size> sizes;
    for (RNode* child : children) {
      Size s = child->measure(h ? Constraints{0, kUnbounded, c.minHeight, c.maxHeight}
                                : Constraints{c.minWidth, c.maxWidth, 0, kUnbounded});
      sizes.push_back(s);
      along += h ? s.width : s.height;
      across = std::max(across, h ? s.height : s.width);
    }
    Size size = c.constrain(h ? Size{along, across} : Size{across, along});
    if (place) {
      double at = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        Size s = sizes[i];
        this->place(children[i],
                    h ? Rect{at, 0, s.width, size.height} : Rect{0, at, size.width, s.height});
        at += h ? s.width : s.height;
      }
    }
    return size;
  }
};

}  // namespace

std::unique_ptr<RNode> makeScrollNode(Renderer& r, const render::Node& n) {
  if (n.kind == "scrollView" || n.kind == "list" || n.kind == "grid")
    return std::make_unique<Scroller>(r, n);
  if (n.kind == "item") return std::make_unique<Item>(r, n);
  return nullptr;
}

}  // namespace ui::gtk
