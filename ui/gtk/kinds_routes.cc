// The navigator and its routes (pages, dialogs, sheets, menus) as overlays inside the
// window; the dialogs', sheets' and menus' own surfaces; message bars at the bottom.

#include <algorithm>

#include "ui/gtk/box_node.h"
#include "ui/gtk/gestures.h"
#include "ui/gtk/icon_font.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/props_read.h"
#include "ui/gtk/renderer.h"
#include "ui/gtk/theme_css.h"

namespace ui::gtk {

namespace {

// Puts a CSS class on the child's own widget so that the style sheet can select it by role. A
// style context holds a class once, so tagging the same child again changes nothing.
void tagChild(RNode* node, const char* cssClass) {
  gtk_style_context_add_class(gtk_widget_get_style_context(node->widget()), cssClass);
}

// Routes stack in a GtkOverlay: each is an overlay child with a window of its own, so that
// a dialog covers the page below it for drawing and for input alike.
class Navigator final : public RNode {
 public:
  using RNode::RNode;
  void create() override {
    overlay_ = own(gtk_overlay_new());
    // Presses on a route's barrier reach the view's gestures through the route's window.
    gtk_widget_add_events(overlay_, kPointerEvents);
    // The overlay's main child. Routes lie over it as overlay children, and it is not part of
    // shown_, so the clean-up of old routes leaves it alone.
    base_ = newBox();
    gtk_container_add(GTK_CONTAINER(overlay_), base_);
    gtk_widget_show_all(overlay_);
  }
  GtkWidget* widget() const override { return overlay_; }
  // Brings the overlay in line with the children: routes that are gone leave first, new ones are
  // added, and then each is moved to its index. The last child ends on top.
  void childrenChanged() override {
    std::vector<GtkWidget*> wanted;
    for (RNode* ch : children) wanted.push_back(ch->widget());
    for (GtkWidget* w : shown_) {
      // A route that has meanwhile moved to another container is no longer this overlay's to
      // remove, hence the check of the parent.
      if (std::find(wanted.begin(), wanted.end(), w) == wanted.end() &&
          gtk_widget_get_parent(w) == overlay_) {
        gtk_container_remove(GTK_CONTAINER(overlay_), w);
      }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      GtkWidget* w = wanted[i];
      if (gtk_widget_get_parent(w) != overlay_) {
        // GTK refuses a widget that still has a parent, so it leaves the old one first. That drops
        // the old container's reference; the widget lives on through the one its node holds.
        if (GtkWidget* old = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(old), w);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), w);
      }
      // Runs for routes already shown too, since their order may have changed. The index counts
      // overlay children from 0: with a page and a dialog, the page gets 0 and the dialog 1, above
      // it.
      gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), w, int(i));
    }
    shown_ = wanted;
  }

 protected:
  Size sizeFor(const Constraints& c) override { return c.biggest(); }
  // Places nothing: the routes are overlay children, and GtkOverlay allocates them.
  Size layout(const Constraints& c, bool) override { return c.biggest(); }

 private:
  GtkWidget* overlay_ = nullptr;
  GtkWidget* base_ = nullptr;
  std::vector<GtkWidget*> shown_;
};

// Takes all the room and puts its first child in it by the route's kind: centred for a dialog, at
// the bottom for a sheet, at a point for a menu, filling it otherwise. Further children are not
// laid out.
class Route final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void update(const std::set<std::string>& changed) override {
    // An offstage route is hidden but stays in the overlay, so it can return without being added
    // again.
    if (changed.count("offstage")) gtk_widget_set_visible(box_, !props.getBool("offstage"));
    gtk_widget_queue_draw(box_);
  }

 protected:
  std::string routeKind() const { return props.getString("kind"); }
  Size layout(const Constraints& c, bool place) override {
    Size size = c.biggest();
    if (children.empty()) return size;
    RNode* content = children.front();
    std::string k = routeKind();
    Rect r;
    // At 800 by 600 a dialog may be up to 560 wide and 552 high; one of 400 by 200 then sits at
    // (200, 200). The inner max keeps the limits from going negative in a tiny window.
    if (k == "dialog") {
      Constraints inner{0, std::min(560.0, std::max(0.0, size.width - 80)), 0,
                        std::max(0.0, size.height - 48)};
      Size s = content->measure(inner);
      r = {(size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height};
    } else if (k == "sheet") {
      double width = std::min(640.0, size.width);
      double maxHeight = size.height * props.getDouble("maxHeightFraction", 0.5);
      const Value* drag = props.find("draggable");
      // The width is fixed and the height is free up to the limit. At 800 by 600 with the default
      // fraction that is 640 wide and at most 300 high; a sheet 200 high sits at (80, 400).
      Constraints inner{width, width, 0, maxHeight};
      // With a list of exactly three numbers the middle one, a fraction of the height, fixes the
      // sheet's height and maxHeightFraction no longer counts: 0.4 of 600 gives 240.
      if (drag && drag->isList() && drag->asList().size() == 3) {
        double initial = size.height * numberValue(drag->asList()[1]);
        inner = Constraints::tight({width, initial});
      }
      Size s = content->measure(inner);
      r = {(size.width - s.width) / 2, size.height - s.height, s.width, s.height};
    } else if (k == "menu") {
      Size s = content->measure({112, std::min(280.0, size.width), 0, size.height});
      Offset origin = renderer.windowOffset(box_);
      // Positions are in window coordinates, so the route's own offset is taken off below.
      // Starting from that offset puts a menu without a position at the route's top left corner.
      Offset at = origin;
      if (const Value* p = props.find("position"); p && p->isList() && p->asList().size() == 2) {
        at = {numberValue(p->asList()[0]), numberValue(p->asList()[1])};
      }
      // Shifts the menu back inside the route: asked for at 750 in a route 800 wide, a menu 200
      // wide lands at 600. If it is larger than the route the upper bound is 0, which keeps the
      // range valid for clamp.
      double x = std::clamp(at.x - origin.x, 0.0, std::max(0.0, size.width - s.width));
      double y = std::clamp(at.y - origin.y, 0.0, std::max(0.0, size.height - s.height));
      r = {x, y, s.width, s.height};
    } else {
      Size s = content->measure(Constraints::tight(size));
      r = {0, 0, s.width, s.height};
    }
    if (place) this->place(content, r);
    return size;
  }
  // A page is filled with the scaffold colour, another route with its barrier colour over what
  // lies below. Without a barrier colour nothing is drawn and the routes below show through.
  void drawBackground(cairo_t* cr, Size size) override {
    if (routeKind() == "page") {
      setSource(cr, palette().scaffoldBackground);
    } else if (auto barrier = colorProp(props, "barrierColor")) {
      setSource(cr, *barrier);
    } else {
      return;
    }
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_fill(cr);
  }
};

// A surface with a column of parts: the alert dialog, the simple dialog and the menu.
class Surface final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  // Tags after each change, because a new title or content node brings a widget without the class.
  void childrenChanged() override {
    BoxNode::childrenChanged();
    if (RNode* t = child("title")) tagChild(t, "dialog-title");
    if (RNode* c = child("content")) tagChild(c, "dialog-content");
  }

 protected:
  // The shadow, the fill and the clip of the children share this radius, so that their edges meet.
  double radius() const { return kind == "menu" ? 4 : 28; }
  std::uint32_t color() const {
    if (auto own = colorProp(props, "background")) return *own;
    return kind == "menu" ? palette().surfaceContainer : palette().surfaceContainerHigh;
  }
  void drawBackground(cairo_t* cr, Size size) override {
    Rect r{0, 0, size.width, size.height};
    drawShadow(cr, r, radius(), 3);
    setSource(cr, color());
    roundedRect(cr, r, radius());
    cairo_fill(cr);
  }
  void clipChildren(cairo_t* cr, Size size) override {
    roundedRect(cr, {0, 0, size.width, size.height}, radius());
    cairo_clip(cr);
  }
  // Works in two passes. The first measures every node with the widest room to find the common
  // width; the second measures the stacked nodes again at that width, as text may wrap differently
  // there, and collects the rectangles.
  Size layout(const Constraints& c, bool place) override {
    double pad = kind == "menu" ? 0 : 24;
    double minWidth = kind == "menu" ? 112 : 280;
    double maxInner = std::max(0.0, c.maxWidth - 2 * pad);
    // The parts in order, with the room above each.
    struct Part {
      std::vector<RNode*> nodes;
      double gap;
      // True puts the nodes side by side against the right edge, false one below the other.
      bool row;
    };
    std::vector<Part> parts;
    if (kind == "menu") {
      parts.push_back({children, 0, false});
    } else if (kind == "simpleDialog") {
      if (RNode* t = child("title")) parts.push_back({{t}, 0, false});
      parts.push_back({childrenIn("options"), 12, false});
    } else {
      if (RNode* i = child("icon")) parts.push_back({{i}, 0, false});
      // The gap falls away when nothing stands above, so that the first part starts right at the
      // padding.
      if (RNode* t = child("title")) parts.push_back({{t}, parts.empty() ? 0.0 : 16.0, false});
      if (RNode* ct = child("content")) parts.push_back({{ct}, parts.empty() ? 0.0 : 16.0, false});
      std::vector<RNode*> actions = childrenIn("actions");
      if (!actions.empty()) parts.push_back({actions, 24, true});
    }
    // The inner width starts at the minimum, 280 - 48 = 232 for a dialog and 112 for a menu, and
    // grows with the widest part.
    double width = minWidth - 2 * pad;
    std::vector<std::vector<Size>> sizes;
    for (const Part& part : parts) {
      std::vector<Size> s;
      double rowWidth = 0;
      for (RNode* n : part.nodes) {
        s.push_back(n->measure({0, maxInner, 0, kUnbounded}));
        rowWidth = part.row ? rowWidth + s.back().width + 8 : std::max(rowWidth, s.back().width);
      }
      width = std::max(width, rowWidth);
      sizes.push_back(std::move(s));
    }
    // The room available wins over the minimum: with 200 at hand a dialog's inner width is 152,
    // not 232.
    width = std::min(width, maxInner);
    double y = kind == "menu" ? 8 : pad;
    // Runs parallel to parts and their nodes; the placing at the end pairs them by index.
    std::vector<std::vector<Rect>> rects;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const Part& part = parts[p];
      y += part.gap;
      std::vector<Rect> rs;
      if (part.row) {
        // Starting at -8 takes off the space counted after the last action. Actions of 80 and 60
        // total 148, so with an inner width of 232 the row starts at 24 + 232 - 148 = 108.
        double total = -8;
        double height = 0;
        for (const Size& s : sizes[p]) {
          total += s.width + 8;
          height = std::max(height, s.height);
        }
        double x = pad + width - total;
        for (const Size& s : sizes[p]) {
          rs.push_back({x, y + (height - s.height) / 2, s.width, s.height});
          x += s.width + 8;
        }
        y += height;
      } else {
        // Of the stacked nodes just an alert dialog's icon is centred; the others start at the
        // padding.
        bool centered =
            kind == "alertDialog" && part.nodes.size() == 1 && part.nodes[0] == child("icon");
        for (std::size_t i = 0; i < part.nodes.size(); ++i) {
          // An alert dialog's parts keep their own width up to the limit. Menu items and simple
          // dialog options get the exact width, so that each fills its line.
          Size s =
              part.nodes[i]->measure({kind == "alertDialog" ? 0 : width, width, 0, kUnbounded});
          double x = pad + (centered ? (width - s.width) / 2 : 0);
          rs.push_back({x, y, s.width, s.height});
          y += s.height;
        }
      }
      rects.push_back(std::move(rs));
    }
    y += kind == "menu" ? 8 : pad;
    Size size = c.constrain({width + 2 * pad, y});
    if (place) {
      for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t i = 0; i < parts[p].nodes.size(); ++i)
          this->place(parts[p].nodes[i], rects[p][i]);
      }
    }
    return size;
  }
};

// The content of a bottom sheet: a surface with rounded top corners and, when the route asks,
// a drag handle.
class Sheet final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  // The flag is a property of the route, which is this node's parent.
  bool handle() const { return parent && parent->props.getBool("dragHandle"); }
  Size layout(const Constraints& c, bool place) override {
    // The handle is drawn from 11 to 15, inside these 22 units, so the content starts below it.
    return layoutPadded(c, place, {0, handle() ? 22.0 : 0.0, 0, 0});
  }
  void drawBackground(cairo_t* cr, Size size) override {
    setSource(cr, palette().surfaceContainerLow);
    // The shape is 28 taller than the sheet, which pushes its lower rounded corners past the
    // bottom edge: at a height of 300 they begin at 300 and the sheet ends square.
    roundedRect(cr, {0, 0, size.width, size.height + 28}, 28);
    cairo_fill(cr);
    if (handle()) {
      setSource(cr, (palette().onSurfaceVariant & 0xFFFFFF) | 0x66000000);
      roundedRect(cr, {(size.width - 32) / 2, 11, 32, 4}, 2);
      cairo_fill(cr);
    }
  }
};

class MenuItem final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    bool icon = !props.getString("icon").empty();
    // The icon is painted by drawBackground and is no child, so its room is reserved here: the
    // label starts at 48 with an icon and at 12 without. In 280 the label with an icon then has
    // 220.
    double left = 12 + (icon ? 36 : 0);
    RNode* label = child("label");
    Size l =
        label ? label->measure({0, std::max(0.0, c.maxWidth - left - 12), 0, kUnbounded}) : Size{};
    // At least 48 high, more when a wrapped label needs it.
    Size size = c.constrain({left + l.width + 12, std::max(48.0, l.height)});
    if (place && label) this->place(label, {left, (size.height - l.height) / 2, l.width, l.height});
    return size;
  }
  void drawBackground(cairo_t* cr, Size size) override {
    std::uint32_t fg =
        enabled() ? palette().onSurfaceVariant : (palette().onSurface & 0xFFFFFF) | 0x61000000;
    drawIcon(cr, props.getString("icon"), 24, fg, {12, 0, 24, size.height});
  }
};

// The body gets the whole area and the bar lies over its bottom edge, so a bar coming or going
// does not lay out the body at another size. A bar 48 high in 600 sits at 552.
class MessageBarHost final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    Size size = c.biggest();
    if (RNode* body = child("body")) {
      Size s = body->measure(Constraints::tight(size));
      if (place) this->place(body, {0, 0, s.width, s.height});
    }
    if (RNode* bar = child("bar")) {
      Size s = bar->measure({size.width, size.width, 0, size.height});
      if (place) this->place(bar, {0, size.height - s.height, s.width, s.height});
    }
    return size;
  }
};

class MessageBar final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void create() override {
    BoxNode::create();
    gtk_style_context_add_class(gtk_widget_get_style_context(box_), "message-bar");
  }

 protected:
  Size layout(const Constraints& c, bool place) override {
    // Without a bounded width there is nothing to fill, so 400 is taken.
    double width = c.boundedWidth() ? c.maxWidth : 400;
    RNode* action = child("action");
    RNode* content = child("content");
    Size a = action ? action->measure({0, width / 2, 0, kUnbounded}) : Size{};
    // The action is measured first, at no more than half the width, and the text gets the rest. At
    // 400 with an action of 80 that is 400 - 32 - 88 = 280: the text ends at 296 and the action
    // starts at 312.
    double contentWidth = std::max(0.0, width - 32 - (action ? a.width + 8 : 0));
    Size t = content ? content->measure({0, contentWidth, 0, kUnbounded}) : Size{};
    // Text 20 high leaves the bar at 48; text 40 high makes it 68.
    double height = std::max({48.0, t.height + 28, a.height + 8});
    Size size = c.constrain({width, height});
    if (place) {
      if (content) this->place(content, {16, (height - t.height) / 2, contentWidth, t.height});
      if (action)
        this->place(action, {width - 8 - a.width, (height - a.height) / 2, a.width, a.height});
    }
    return size;
  }
  void drawBackground(cairo_t* cr, Size size) override {
    fillAll(cr, size, palette().inverseSurface);
  }
};

}  // namespace

// Gives null for a kind that is not handled here. Surface serves three kinds and branches on the
// kind in its layout and colours, so a new one needs its cases there as well.
std::unique_ptr<RNode> makeRouteNode(Renderer& r, const render::Node& n) {
  const std::string& k = n.kind;
  if (k == "navigator") return std::make_unique<Navigator>(r, n);
  if (k == "route") return std::make_unique<Route>(r, n);
  if (k == "alertDialog" || k == "simpleDialog" || k == "menu")
    return std::make_unique<Surface>(r, n);
  if (k == "sheet") return std::make_unique<Sheet>(r, n);
  if (k == "menuItem") return std::make_unique<MenuItem>(r, n);
  if (k == "messageBarHost") return std::make_unique<MessageBarHost>(r, n);
  if (k == "messageBar") return std::make_unique<MessageBar>(r, n);
  return nullptr;
}

}  // namespace ui::gtk
