/*
 * Gives the nodes of a render tree their rectangles with two recursive methods. height() works out
 * how tall a node wants to be from its props, kind and children; place() records a node's
 * rectangle and divides it among the children by the rules of its kind, asking height() where a
 * child's own size counts. Widths thus come down from the parent, while many heights come up from
 * the content. headlessLayout() starts place() at the root with the whole window.
 */
#include "ui/testing/headless_layout.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// Lives for one call of headlessLayout(). It holds references to the tree and to the result map,
// so both must outlast it.
class Layout {
 public:
  Layout(const render::Mirror& tree, std::map<render::NodeId, Rect>& out)
      : tree_(tree), out_(out) {}

  double height(render::NodeId id) const {
    const render::Node& n = tree_.at(id);
    const auto& k = n.kind;
    // An explicit height wins over the fixed one of the kind. A height prop that is not a double
    // is passed over, and the checks below decide.
    if (n.props.find("height") && n.props.find("height")->isDouble()) {
      return n.props.getDouble("height");
    }
    if (k == "text" || k == "richText") return 20;
    if (k == "textField") return 56;
    if (k == "button" || k == "switch" || k == "checkbox" || k == "radio" || k == "chip") return 40;
    if (k == "listTile") return hasSlot(n, "subtitle") ? 72 : 56;
    if (k == "icon") return n.props.getDouble("size", 24);
    if (k == "divider") return n.props.getString("axis") == "vertical" ? 0 : 1;
    if (k == "dropdown" || k == "slider" || k == "segmented") return 48;
    if (k == "progress") return 4;
    // These scroll, so their rows say nothing about their own height; a fixed figure stands in for
    // it.
    if (k == "list" || k == "grid") return 300;
    // Other kinds add up their children, or take the tallest for a horizontal flex, and then add
    // the top and bottom padding. With 8 above and 8 below, a list tile with a subtitle comes to 8
    // + 72 + 8 = 88.
    double pad = 0;
    if (const Value* p = n.props.find("padding"); p && p->isList()) {
      pad = p->asList()[1].asDouble() + p->asList()[3].asDouble();
    }
    bool row = k == "flex" && n.props.getString("axis") == "horizontal";
    double total = 0;
    for (render::NodeId c : n.children)
      total = row ? std::max(total, height(c)) : total + height(c);
    return total + pad;
  }

  void place(render::NodeId id, Rect r) {
    const render::Node& n = tree_.at(id);
    out_[id] = r;
    const auto& k = n.kind;
    if (k == "navigator") {
      for (render::NodeId c : n.children) {
        // An offstage page gets no rectangle, and neither does anything below it. The pages that
        // remain each fill the navigator.
        if (!tree_.at(c).props.getBool("offstage")) place(c, r);
      }
    } else if (k == "route") {
      std::string kind = n.props.getString("kind");
      for (render::NodeId c : n.children) {
        double h = std::min(height(c), r.height);
        if (kind == "dialog") {
          double w = std::min(400.0, r.width);
          // Centred both ways and at most 400 wide. In a window of 1000 by 700, content 200 high
          // gets x = 300 and y = 250.
          place(c, {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h});
        } else if (kind == "sheet") {
          place(c, {r.x, r.bottom() - h, r.width, h});
        } else if (kind == "menu") {
          // The position is taken as window coordinates, not as an offset within r. Without one
          // the menu opens at the route's top left corner.
          const Value* pos = n.props.find("position");
          double x = pos ? pos->asList()[0].asDouble() : r.x;
          double y = pos ? pos->asList()[1].asDouble() : r.y;
          place(c, {x, y, 200, h});
        } else {
          place(c, r);
        }
      }
    } else if (k == "messageBarHost") {
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        // Slots run parallel to the children, or are missing altogether, and then no child counts
        // as the bar. The bar lies over the bottom 48 of the content, which keeps its full height.
        bool bar = !n.slots.empty() && n.slots[i] == "bar";
        place(n.children[i], bar ? Rect{r.x, r.bottom() - 48, r.width, 48} : r);
      }
    } else if (k == "scaffold") {
      scaffold(n, r);
    } else if (k == "list") {
      list(n, r);
    } else if (k == "grid") {
      grid(n, r);
    } else if (k == "padding") {
      const auto& p = n.props.find("padding")->asList();
      // Padding is stored as left, top, right, bottom. Padding larger than the box leaves a size
      // of zero, not a negative one.
      Rect inner{r.x + p[0].asDouble(), r.y + p[1].asDouble(),
                 std::max(0.0, r.width - p[0].asDouble() - p[2].asDouble()),
                 std::max(0.0, r.height - p[1].asDouble() - p[3].asDouble())};
      stack(n, inner);
    } else if (k == "flex" && n.props.getString("axis") == "horizontal") {
      row(n, r);
    } else if (k == "stack" || k == "app" || k == "layoutBuilder" || k == "align") {
      // Children lie over one another, each with the full box. Under "align" a child keeps the
      // full width but only its own height, at the top.
      for (render::NodeId c : n.children)
        place(c, k == "align" ? Rect{r.x, r.y, r.width, height(c)} : r);
    } else {
      stack(n, r);
    }
  }

 private:
  static bool hasSlot(const render::Node& n, const std::string& slot) {
    return std::find(n.slots.begin(), n.slots.end(), slot) != n.slots.end();
  }

  void stack(const render::Node& n, Rect r) {
    // Scrolling moves the content up: with the box at y = 56 and an offset of 100, the first child
    // starts at -44.
    double y = r.y - (n.kind == "scrollView" ? n.props.getDouble("offset") : 0);
    // A box of a fixed height holds its content to it, as the renderer's constraints do.
    bool fixed = n.kind == "sizedBox" && n.props.find("height");
    for (render::NodeId c : n.children) {
      double h = fixed ? std::min(height(c), r.height) : height(c);
      place(c, {r.x, y, r.width, h});
      y += h;
    }
  }

  void row(const render::Node& n, Rect r) {
    if (n.children.empty()) return;
    // Equal shares, whatever the children ask for: four in a row 400 wide get 100 each.
    double w = r.width / n.children.size();
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      // A vertical divider has a height of 0; the minimum of 1 keeps its rectangle from being
      // empty.
      place(n.children[i], {r.x + i * w, r.y, w, std::max(height(n.children[i]), 1.0)});
    }
  }

  void scaffold(const render::Node& n, Rect r) {
    double top = r.y, bottom = r.bottom();
    // The bars are placed first because the body and the floating button depend on the space they
    // leave, in whatever order the children come. In a 700 high window with a 40 high bottom bar,
    // the body runs from 56 to 660 and the button starts at 588.
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      const std::string& slot = n.slots[i];
      if (slot == "appBar") {
        place(n.children[i], {r.x, r.y, r.width, 56});
        top = r.y + 56;
      } else if (slot == "bottomBar") {
        double h = height(n.children[i]);
        place(n.children[i], {r.x, r.bottom() - h, r.width, h});
        bottom = r.bottom() - h;
      }
    }
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      const std::string& slot = n.slots[i];
      if (slot == "body") place(n.children[i], {r.x, top, r.width, bottom - top});
      if (slot == "fab") place(n.children[i], {r.right() - 72, bottom - 72, 56, 56});
    }
  }

  // Rows one after the other at their own heights around the anchor row, as the renderer
  // lays them out; a horizontal list gives each the assumed extent.
  void list(const render::Node& n, Rect r) {
    EdgeInsets pad = insets(n);
    bool horizontal = n.props.getString("axis") == "horizontal";
    double extent = n.props.getDouble("itemExtent", 56);
    double offset = n.props.getDouble("offset");
    std::vector<double> lengths;
    std::size_t anchor = 0;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      lengths.push_back(horizontal ? extent : height(n.children[i]));
      // Looks for the anchor by its index prop, as its position among the children can differ from
      // its index in the list. If none matches, the first child is the anchor.
      if (tree_.at(n.children[i]).props.getInt("index") == n.props.getInt("anchorIndex")) {
        anchor = i;
      }
    }
    double at = n.props.getDouble("anchorOffset");
    // Steps back from the anchor to find where the first child starts. With the anchor third, at
    // 560, and two rows of 72 before it, that is 560 - 144 = 416; at a scroll offset of 500 the
    // row lies 84 above the list's top edge.
    for (std::size_t i = 0; i < anchor; ++i) at -= lengths[i];
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (horizontal) {
        place(n.children[i], {r.x + pad.left + at - offset, r.y + pad.top, lengths[i],
                              std::max(0.0, r.height - pad.top - pad.bottom)});
      } else {
        place(n.children[i], {r.x + pad.left, r.y + pad.top + at - offset,
                              std::max(0.0, r.width - pad.left - pad.right), lengths[i]});
      }
      at += lengths[i];
    }
  }

  static EdgeInsets insets(const render::Node& n) {
    const Value* p = n.props.find("padding");
    if (!p || !p->isList()) return {};
    const auto& l = p->asList();
    return {l[0].asDouble(), l[1].asDouble(), l[2].asDouble(), l[3].asDouble()};
  }

  void grid(const render::Node& n, Rect r) {
    // At least one column, as the index is divided by this below.
    auto columns = std::max<std::int64_t>(1, n.props.getInt("columns", 1));
    double w = n.props.getDouble("tileWidth"), h = n.props.getDouble("tileHeight");
    double ms = n.props.getDouble("mainSpacing"), cs = n.props.getDouble("crossSpacing");
    double left = 0, top = 0;
    if (const Value* p = n.props.find("padding"); p && p->isList()) {
      left = p->asList()[0].asDouble();
      top = p->asList()[1].asDouble();
    }
    double offset = n.props.getDouble("offset");
    for (render::NodeId c : n.children) {
      // The tile's cell follows from its index prop, not from its place among the children, so a
      // partly built grid still lays its tiles where they belong. Index 7 in three columns is
      // column 1 of row 2, counting from 0.
      auto index = tree_.at(c).props.getInt("index");
      place(c, {r.x + left + (index % columns) * (w + cs),
                r.y + top + (index / columns) * (h + ms) - offset, w, h});
    }
  }

  const render::Mirror& tree_;
  std::map<render::NodeId, Rect>& out_;
};

}  // namespace

std::map<render::NodeId, Rect> headlessLayout(const render::Mirror& tree, Size window) {
  std::map<render::NodeId, Rect> rects;
  // A tree without a root gives an empty map.
  if (tree.root()) Layout(tree, rects).place(tree.root(), {0, 0, window.width, window.height});
  return rects;
}

}  // namespace ui
