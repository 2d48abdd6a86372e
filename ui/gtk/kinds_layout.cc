// Layout kinds: flex, stack, padding, sized and constrained boxes, alignment, wrap, dividers,
// decorated boxes and cards, and the nodes that only pass their constraints on.

#include <algorithm>
#include <cmath>

#include "ui/gtk/box_node.h"
#include "ui/gtk/kinds.h"
#include "ui/gtk/props_read.h"
#include "ui/gtk/renderer.h"
#include "ui/gtk/theme_css.h"

namespace ui::gtk {

// Lays out only the first child. The child is measured under constraints shrunk by the insets, and
// the insets are then added back to give the node's own size. Without a child the size is the
// insets alone, still passed through constrain. Padding calls this with its padding and Card with
// its margin.
Size BoxNode::layoutPadded(const Constraints& c, bool place, const EdgeInsets& e) {
  Size content{};
  if (!children.empty()) content = children.front()->measure(c.deflate(e));
  Size size = c.constrain({content.width + e.left + e.right, content.height + e.top + e.bottom});
  // The bool parameter hides the method of the same name, so the call has to go through
  // this->place. The other layout methods in this document do the same. When the flag is false
  // only a size is computed and no child is moved.
  if (place && !children.empty())
    this->place(children.front(), {e.left, e.top, content.width, content.height});
  return size;
}

// Reads the text colour that GTK's style gives the widget in its current state and packs it with
// alpha in the top byte, then red, green and blue. Opaque pure red comes out as 0xFFFF0000.
std::uint32_t foregroundOf(GtkWidget* widget) {
  GdkRGBA c;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &c);
  // Clamping first keeps each channel within 0 to 255, so a value out of range cannot spill into
  // the neighbouring byte after the shift. Rounding rather than truncating turns 0.5 into 128.
  auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return byte(c.alpha) << 24 | byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

// Does nothing unless GTK says the focus should be visible, which depends on the window's
// focus-visible setting as well as on the widget having focus.
void drawFocusRing(GtkWidget* widget, cairo_t* cr, Size size, double radius) {
  if (!gtk_widget_has_visible_focus(widget)) return;
  setSource(cr, palette().primary);
  cairo_set_line_width(cr, 2);
  // A cairo stroke is centred on its path, so a 2 wide line on a path inset by 1 covers the range
  // 0 to 2 and stays within the widget's edge.
  roundedRect(cr, {1, 1, size.width - 2, size.height - 2}, radius);
  cairo_stroke(cr);
}

namespace {

// Any value other than "horizontal" counts as vertical. Flex and Divider share this rule.
bool vertical(const render::Props& p) { return p.getString("axis") != "horizontal"; }

// Places children in a row or column. Children with a fixed size are measured first, flexible ones
// then divide what is left, and the alignment properties spread any remaining space. The work is
// done in main and cross axis terms, and only the small lambdas and the final rectangles know
// which axis is which.
class Flex final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    bool v = vertical(props);
    auto mainOf = [v](Size s) { return v ? s.height : s.width; };
    auto crossOf = [v](Size s) { return v ? s.width : s.height; };
    double maxMain = v ? c.maxHeight : c.maxWidth;
    double minMain = v ? c.minHeight : c.minWidth;
    double maxCross = v ? c.maxWidth : c.maxHeight;
    double minCross = v ? c.minWidth : c.minHeight;
    bool bounded = maxMain < kUnbounded;
    std::string crossAlign = props.getString("crossAxisAlignment");
    // Stretching makes the cross minimum equal to the maximum, which makes no sense without a
    // limit. With an unbounded cross axis the children keep their natural cross size instead.
    bool stretch = crossAlign == "stretch" && maxCross < kUnbounded;
    double spacing = props.getDouble("spacing");
    // Constraints list the width pair before the height pair, so the main axis pair goes second in
    // a column and first in a row.
    auto make = [v](double mainMin, double mainMax, double crossMin, double crossMax) {
      return v ? Constraints{crossMin, crossMax, mainMin, mainMax}
               : Constraints{mainMin, mainMax, crossMin, crossMax};
    };

    std::vector<Size> sizes(children.size());
    // The gaps are charged before any child is measured, so flexible children cannot take that
    // space. The check for no children keeps the unsigned size() - 1 from wrapping round.
    double used = children.empty() ? 0 : spacing * double(children.size() - 1);
    double totalFlex = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      RNode* ch = children[i];
      int flex = ch->kind == "flexible" ? int(ch->props.getInt("flex", 1)) : 0;
      // Flexible children wait for the second pass, because their share depends on what the others
      // use. With an unbounded main axis there is nothing to share out, so they are measured here
      // at their natural size and totalFlex stays 0, which skips the second pass.
      if (flex > 0 && bounded) {
        totalFlex += flex;
        continue;
      }
      sizes[i] = ch->measure(make(0, kUnbounded, stretch ? maxCross : 0, maxCross));
      used += mainOf(sizes[i]);
    }
    // If the fixed children already overflow, free is 0 rather than negative, and flexible
    // children are given no room.
    double free = bounded ? std::max(0.0, maxMain - used) : 0;
    for (std::size_t i = 0; i < children.size() && totalFlex > 0; ++i) {
      RNode* ch = children[i];
      int flex = ch->kind == "flexible" ? int(ch->props.getInt("flex", 1)) : 0;
      if (flex <= 0) continue;
      // With maxMain 300, spacing 10, one fixed child of 100 and two flexible ones with flex 1 and
      // 2, used is 120 and free is 180, so the shares are 60 and 120.
      double share = free * flex / totalFlex;
      // A tight child must fill its share. A loose one may come out smaller, and what it leaves
      // shows up later as remaining space for the main axis alignment.
      bool tight = ch->props.getString("fit") != "loose";
      sizes[i] = ch->measure(make(tight ? share : 0, share, stretch ? maxCross : 0, maxCross));
      used += mainOf(sizes[i]);
    }
    double crossSize = minCross;
    for (const Size& s : sizes) crossSize = std::max(crossSize, crossOf(s));
    if (stretch) crossSize = maxCross;
    // The largest child may exceed the limit, so the cross size is capped here. The inner max lets
    // the minimum win if it is above the maximum.
    crossSize = std::min(crossSize, std::max(minCross, maxCross));
    // Fills the bounded main axis unless mainAxisSize is "min". Otherwise it shrinks to the
    // children, though not below the minimum.
    double mainSize =
        props.getString("mainAxisSize") != "min" && bounded ? maxMain : std::max(minMain, used);
    Size size = v ? Size{crossSize, mainSize} : Size{mainSize, crossSize};
    if (!place) return size;

    // Children that overflow leave no remaining space, so every alignment then starts them at 0
    // with plain spacing and they run past the far edge.
    double remaining = std::max(0.0, mainSize - used);
    std::size_t n = children.size();
    double lead = 0, between = spacing;
    // With 120 remaining and three children, spaceBetween adds 60 to each gap, spaceAround adds 40
    // with 20 before the first child, and spaceEvenly adds 30 to each gap and 30 before the first
    // child. The extra comes on top of the spacing. An unlisted value leaves the children at the
    // start.
    std::string mainAlign = props.getString("mainAxisAlignment");
    if (mainAlign == "end") {
      lead = remaining;
    } else if (mainAlign == "center") {
      lead = remaining / 2;
    } else if (mainAlign == "spaceBetween") {
      between += n > 1 ? remaining / double(n - 1) : 0;
    } else if (mainAlign == "spaceAround") {
      between += n ? remaining / double(n) : 0;
      lead = n ? remaining / double(n) / 2 : 0;
    } else if (mainAlign == "spaceEvenly") {
      between += remaining / double(n + 1);
      lead = remaining / double(n + 1);
    }
    double at = lead;
    for (std::size_t i = 0; i < n; ++i) {
      double cross = 0;
      double childCross = crossOf(sizes[i]);
      // A missing crossAxisAlignment centres the children. Other values, "stretch" among them,
      // leave the offset at 0; stretched children were already measured at the full cross size.
      if (crossAlign == "end") {
        cross = crossSize - childCross;
      } else if (crossAlign == "center" || crossAlign.empty()) {
        cross = (crossSize - childCross) / 2;
      }
      Rect r = v ? Rect{cross, at, sizes[i].width, sizes[i].height}
                 : Rect{at, cross, sizes[i].width, sizes[i].height};
      this->place(children[i], r);
      at += mainOf(sizes[i]) + between;
    }
    return size;
  }
};

// Overlays its children. Those that are not "positioned" decide the size, and positioned ones are
// measured only at placement, against that finished size.
class Stack final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    bool expand = props.getString("fit") == "expand";
    // "expand" forces children to the full size only if both axes are bounded. Otherwise the
    // children are measured loosely, as in any other fit.
    Constraints inner = expand && c.boundedWidth() && c.boundedHeight()
                            ? Constraints::tight(c.biggest())
                            : c.loosen();
    Size size{};
    bool any = false;
    std::vector<Size> sizes(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      // The skipped entry in sizes stays zero and is not read later, since positioned children
      // take the other branch when placed.
      if (children[i]->kind == "positioned") continue;
      sizes[i] = children[i]->measure(inner);
      size.width = std::max(size.width, sizes[i].width);
      size.height = std::max(size.height, sizes[i].height);
      any = true;
    }
    // With no children, or only positioned ones, nothing gives a natural size, so the stack takes
    // the biggest its constraints allow.
    size = any ? c.constrain(size) : c.biggest();
    if (!place) return size;
    Offset align = alignmentProp(props, "alignment", {-1, -1});
    for (std::size_t i = 0; i < children.size(); ++i) {
      RNode* ch = children[i];
      if (ch->kind != "positioned") {
        // Alignment runs from -1 to 1 on each axis, and (a + 1) / 2 turns it into a fraction of
        // the free space. With 100 free, -1 gives 0, 0 gives 50 and 1 gives 100. Align, Box and
        // the gradient points use the same mapping.
        this->place(ch, {(size.width - sizes[i].width) * (align.x + 1) / 2,
                         (size.height - sizes[i].height) * (align.y + 1) / 2, sizes[i].width,
                         sizes[i].height});
        continue;
      }
      const render::Props& p = ch->props;
      auto left = optionalDouble(p, "left"), right = optionalDouble(p, "right");
      auto top = optionalDouble(p, "top"), bottom = optionalDouble(p, "bottom");
      auto width = optionalDouble(p, "width"), height = optionalDouble(p, "height");
      // Two opposite edges fix the extent and override an explicit width or height. In a stack 300
      // wide, left 20 and right 30 give a width of 250. The floor at 0 covers edges that cross.
      if (left && right) width = std::max(0.0, size.width - *left - *right);
      if (top && bottom) height = std::max(0.0, size.height - *top - *bottom);
      // A known extent becomes a tight constraint; an unknown one leaves the child free from 0 to
      // unbounded, so it may be larger than the stack.
      Constraints pc{width.value_or(0), width.value_or(kUnbounded), height.value_or(0),
                     height.value_or(kUnbounded)};
      Size s = ch->measure(pc);
      // The left edge wins over the right, and with neither the stack's own alignment applies. In
      // a stack 300 wide, right 10 and a child 50 wide give x = 240. The vertical axis follows the
      // same order with top and bottom.
      double x = left    ? *left
                 : right ? size.width - *right - s.width
                         : (size.width - s.width) * (align.x + 1) / 2;
      double y = top      ? *top
                 : bottom ? size.height - *bottom - s.height
                          : (size.height - s.height) * (align.y + 1) / 2;
      this->place(ch, {x, y, s.width, s.height});
    }
    return size;
  }
};

class Padding final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    return layoutPadded(c, place, insetsProp(props, "padding"));
  }
};

class SizedBox final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    // An infinite dimension asks for all the room there is. With a maximum of 400 it becomes 400;
    // with no maximum it is dropped, so no infinite size reaches the child.
    auto dim = [](std::optional<double> v, double max) -> std::optional<double> {
      if (v && std::isinf(*v)) return max < kUnbounded ? std::optional<double>(max) : std::nullopt;
      return v;
    };
    Constraints inner = c.tighten(dim(optionalDouble(props, "width"), c.maxWidth),
                                  dim(optionalDouble(props, "height"), c.maxHeight));
    // Without a child the box still holds its space, because the requested dimensions have already
    // been tightened into inner.
    if (children.empty()) return inner.smallest();
    Size s = children.front()->measure(inner);
    if (place) this->place(children.front(), {0, 0, s.width, s.height});
    return s;
  }
};

class Align final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    Size child = children.empty() ? Size{} : children.front()->measure(c.loosen());
    auto wf = optionalDouble(props, "widthFactor"), hf = optionalDouble(props, "heightFactor");
    // On each axis a factor takes precedence and multiplies the child's size. Without one the node
    // fills a bounded axis, which gives the alignment free space to work with, and wraps the child
    // on an unbounded axis.
    Size size = c.constrain({wf                 ? child.width * *wf
                             : c.boundedWidth() ? c.maxWidth
                                                : child.width,
                             hf                  ? child.height * *hf
                             : c.boundedHeight() ? c.maxHeight
                                                 : child.height});
    if (place && !children.empty()) {
      Offset a = alignmentProp(props, "alignment", {0, 0});
      this->place(children.front(),
                  {(size.width - child.width) * (a.x + 1) / 2,
                   (size.height - child.height) * (a.y + 1) / 2, child.width, child.height});
    }
    return size;
  }
};

class Constrained final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    // A missing maximum counts as unbounded, so that side adds no limit of its own before the
    // parent's constraints are applied.
    Constraints own{props.getDouble("minWidth"), props.getDouble("maxWidth", kUnbounded),
                    props.getDouble("minHeight"), props.getDouble("maxHeight", kUnbounded)};
    Constraints inner = own.enforce(c);
    if (children.empty()) return inner.smallest();
    Size s = children.front()->measure(inner);
    if (place) this->place(children.front(), {0, 0, s.width, s.height});
    return s;
  }
};

// Fills lines from left to right and starts a new run when the next child would pass the maximum
// width. The runs are collected first, since alignment needs each run's final width before its
// items can be placed.
class Wrap final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    double spacing = props.getDouble("spacing"), runSpacing = props.getDouble("runSpacing");
    double maxWidth = c.maxWidth;
    struct Run {
      std::vector<std::pair<RNode*, Size>> items;
      double width = 0, height = 0;
    };
    // Starting with one empty run keeps runs.back() valid, and keeps runs.size() - 1 from wrapping
    // round when there are no children.
    std::vector<Run> runs(1);
    for (RNode* ch : children) {
      Size s = ch->measure({0, maxWidth, 0, kUnbounded});
      Run& run = runs.back();
      // With a maximum of 100, spacing 10 and three children 40 wide, the first run grows from 40
      // to 90, and the third child would need 140, so it opens a second run. An empty run accepts
      // its first child whatever its width.
      double wanted = run.items.empty() ? s.width : run.width + spacing + s.width;
      if (!run.items.empty() && wanted > maxWidth) {
        // Adding a run may move the vector's storage and leave the run reference dangling, so the
        // new run is reached through runs.back().
        runs.push_back({});
        runs.back().items.push_back({ch, s});
        runs.back().width = s.width;
        runs.back().height = s.height;
        continue;
      }
      run.items.push_back({ch, s});
      run.width = wanted;
      run.height = std::max(run.height, s.height);
    }
    double width = 0, height = 0;
    for (const Run& r : runs) {
      width = std::max(width, r.width);
      height += r.height;
    }
    height += runSpacing * double(runs.size() - 1);
    Size size = c.constrain({c.boundedWidth() ? maxWidth : width, height});
    if (!place) return size;
    std::string align = props.getString("alignment");
    double y = 0;
    for (const Run& r : runs) {
      double free = std::max(0.0, size.width - r.width);
      double x = align == "end" ? free : align == "center" ? free / 2 : 0;
      // spaceBetween adds the free width to the gaps inside the run: 60 free among three items
      // adds 30 to each gap. A run with a single item has no gap to widen and stays at the left.
      double gap =
          spacing +
          (align == "spaceBetween" && r.items.size() > 1 ? free / double(r.items.size() - 1) : 0);
      for (const auto& [node, s] : r.items) {
        this->place(node, {x, y, s.width, s.height});
        x += s.width + gap;
      }
      y += r.height + runSpacing;
    }
    return size;
  }
};

// Measures its child twice: once with unbounded height to learn its natural height, then with
// exactly that height. A horizontal Flex with "stretch" shows why: the first pass has no cross
// limit, so its children report natural heights, and the second supplies the limit that lets them
// all stretch to the tallest.
class IntrinsicHeight final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    if (children.empty()) return c.smallest();
    RNode* ch = children.front();
    double h = ch->measure({c.minWidth, c.maxWidth, 0, kUnbounded}).height;
    // std::clamp requires its lower bound not to exceed the upper, which the inner max guarantees
    // even when the constraints are inverted.
    h = std::clamp(h, c.minHeight, std::max(c.minHeight, c.maxHeight));
    Size s = ch->measure({c.minWidth, c.maxWidth, h, h});
    if (place) this->place(ch, {0, 0, s.width, s.height});
    return s;
  }
};

class Divider final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool) override {
    double thickness = props.getDouble("thickness", 1);
    // The divider reserves at least 16 across its line, and a thicker line widens that.
    // drawBackground centres the line in it, so a thickness of 1 starts at 7.5.
    double space = std::max(16.0, thickness);
    return vertical(props) ? c.constrain({space, c.boundedHeight() ? c.maxHeight : 0})
                           : c.constrain({c.boundedWidth() ? c.maxWidth : 0, space});
  }
  void drawBackground(cairo_t* cr, Size size) override {
    double thickness = props.getDouble("thickness", 1);
    // The indents shorten the line at its start and its end; the space that layout reserves does
    // not change.
    double indent = props.getDouble("indent"), end = props.getDouble("endIndent");
    setSource(cr, colorProp(props, "color").value_or(palette().outlineVariant));
    if (vertical(props)) {
      cairo_rectangle(cr, (size.width - thickness) / 2, indent, thickness,
                      size.height - indent - end);
    } else {
      cairo_rectangle(cr, indent, (size.height - thickness) / 2, size.width - indent - end,
                      thickness);
    }
    cairo_fill(cr);
  }
};

// A box that paints a decoration behind its child: colour or gradient, rounded corners or a
// circle, a border and a shadow.
class Decorated : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  // The three virtual methods below are the points where Card supplies its theme defaults; the
  // drawing code in this class is shared. Here, no colour means no fill.
  virtual std::optional<std::uint32_t> fill() const { return colorProp(props, "color"); }
  virtual double radius() const { return props.getDouble("radius"); }
  virtual double elevation() const { return props.getDouble("elevation"); }
  bool circle() const { return props.getString("shape") == "circle"; }
  // The decoration covers the node's area less its margin. A derived class's layout therefore has
  // to include the same margin in the size it returns, as Box and Card do.
  Rect decorationRect(Size size) const {
    EdgeInsets m = insetsProp(props, "margin");
    return {m.left, m.top, std::max(0.0, size.width - m.left - m.right),
            std::max(0.0, size.height - m.top - m.bottom)};
  }
  // Only adds the shape to cairo's current path. The caller then fills, strokes or clips, so
  // background, border and clip follow the same shape.
  void outline(cairo_t* cr, const Rect& r) const {
    if (circle()) {
      cairo_arc(cr, r.x + r.width / 2, r.y + r.height / 2, std::min(r.width, r.height) / 2, 0,
                2 * M_PI);
    } else {
      roundedRect(cr, r, radius());
    }
  }

  // Paints from back to front: shadow, then fill, then border, so that each lies over the one
  // before.
  void drawBackground(cairo_t* cr, Size size) override {
    Rect r = decorationRect(size);
    drawShadow(cr, r, circle() ? r.width / 2 : radius(), elevation());
    const Value* gradient = props.find("gradient");
    // A gradient map takes precedence over the plain colour, which is then ignored even if the map
    // holds no usable colours.
    if (gradient && gradient->isMap()) {
      const Value* colors = gradient->find(Value("colors"));
      // Gradient points use alignment coordinates, so the default runs from the top centre to the
      // bottom centre. For a rectangle at x = 10 and 100 wide, an x of 0 maps to 60.
      Offset begin{0, -1}, end{0, 1};
      if (const Value* b = gradient->find(Value("begin"));
          b && b->isList() && b->asList().size() == 2) {
        begin = {numberValue(b->asList()[0]), numberValue(b->asList()[1])};
      }
      if (const Value* e = gradient->find(Value("end"));
          e && e->isList() && e->asList().size() == 2) {
        end = {numberValue(e->asList()[0]), numberValue(e->asList()[1])};
      }
      auto at = [&r](Offset a) {
        return Offset{r.x + r.width * (a.x + 1) / 2, r.y + r.height * (a.y + 1) / 2};
      };
      Offset p0 = at(begin), p1 = at(end);
      cairo_pattern_t* pattern = cairo_pattern_create_linear(p0.x, p0.y, p1.x, p1.y);
      if (colors && colors->isList()) {
        const List& list = colors->asList();
        for (std::size_t i = 0; i < list.size(); ++i) {
          GdkRGBA c = toRgba(colorValue(list[i]).value_or(0));
          // Colours are spread evenly: three of them land at 0, 0.5 and 1. A single colour goes at
          // 0, which avoids dividing by zero.
          double stop = list.size() > 1 ? double(i) / double(list.size() - 1) : 0;
          cairo_pattern_add_color_stop_rgba(pattern, stop, c.red, c.green, c.blue, c.alpha);
        }
      }
      outline(cr, r);
      cairo_set_source(cr, pattern);
      cairo_fill(cr);
      // cairo holds its own reference to the source pattern, so this releases only the one
      // obtained at creation.
      cairo_pattern_destroy(pattern);
    } else if (auto color = fill()) {
      outline(cr, r);
      setSource(cr, *color);
      cairo_fill(cr);
    }
    const Value* border = props.find("border");
    // The border is a list of exactly two items, width then colour; any other shape of value draws
    // none. An unreadable colour falls back to opaque black.
    if (border && border->isList() && border->asList().size() == 2) {
      double width = numberValue(border->asList()[0]);
      // Half of a stroke falls outside its path, so the path moves in by half the width and the
      // border's outer edge meets the decoration's edge. A width of 4 on a 100 by 50 rectangle
      // gives a path of 96 by 46.
      Rect inner{r.x + width / 2, r.y + width / 2, r.width - width, r.height - width};
      outline(cr, inner);
      setSource(cr, colorValue(border->asList()[1]).value_or(0xFF000000));
      cairo_set_line_width(cr, width);
      cairo_stroke(cr);
    }
  }

  void clipChildren(cairo_t* cr, Size size) override {
    // A circle always clips its children; other shapes do so only when "clip" is set.
    if (!props.getBool("clip") && !circle()) return;
    outline(cr, decorationRect(size));
    cairo_clip(cr);
  }
};

class Box final : public Decorated {
 public:
  using Decorated::Decorated;

 protected:
  // Here size means the decorated box, with padding but without margin, and the margin is added
  // only on return. With margin 8, padding 4 and a 50 by 20 child under loose constraints, size is
  // 58 by 28, the child sits at 12, 12 and the result is 74 by 44.
  Size layout(const Constraints& c, bool place) override {
    EdgeInsets m = insetsProp(props, "margin"), p = insetsProp(props, "padding");
    Constraints inner =
        c.deflate(m).tighten(optionalDouble(props, "width"), optionalDouble(props, "height"));
    bool aligned = props.find("alignment") != nullptr;
    Size size, child;
    if (children.empty()) {
      // Without a child the box takes all the room allowed after its width and height have been
      // applied.
      size = inner.biggest();
    } else {
      Constraints cc = inner.deflate(p);
      // An aligned child may be smaller than the box, otherwise there would be no free space to
      // align it in. The box itself then fills its constraints if both axes are bounded, and wraps
      // the child if not.
      if (aligned) cc = cc.loosen();
      child = children.front()->measure(cc);
      size =
          aligned && inner.boundedWidth() && inner.boundedHeight()
              ? inner.biggest()
              : inner.constrain({child.width + p.left + p.right, child.height + p.top + p.bottom});
    }
    if (place && !children.empty()) {
      Offset a = alignmentProp(props, "alignment", {-1, -1});
      double freeW = size.width - p.left - p.right - child.width;
      double freeH = size.height - p.top - p.bottom - child.height;
      this->place(children.front(),
                  {m.left + p.left + freeW * (a.x + 1) / 2, m.top + p.top + freeH * (a.y + 1) / 2,
                   child.width, child.height});
    }
    return {size.width + m.left + m.right, size.height + m.top + m.bottom};
  }
};

// A Decorated whose missing colour, radius and elevation come from the theme or fixed defaults.
// Its only spacing is the margin, which layoutPadded reserves and decorationRect leaves unpainted.
class Card final : public Decorated {
 public:
  using Decorated::Decorated;

 protected:
  std::optional<std::uint32_t> fill() const override {
    return colorProp(props, "color").value_or(palette().surfaceContainerLow);
  }
  double radius() const override { return props.getDouble("radius", 12); }
  double elevation() const override { return props.getDouble("elevation", 1); }
  Size layout(const Constraints& c, bool place) override {
    return layoutPadded(c, place, insetsProp(props, "margin"));
  }
  // Unlike the base class, a card clips without asking for the "clip" property, so its content
  // cannot cover the rounded corners.
  void clipChildren(cairo_t* cr, Size size) override {
    roundedRect(cr, decorationRect(size), radius());
    cairo_clip(cr);
  }
};

// Takes all the room it is given, so that what the core builds for its size fits.
class LayoutBuilder final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool place) override {
    Size child = children.empty() ? Size{} : children.front()->measure(c);
    // An unbounded axis has no room to take in full, so there the child's own size is used.
    Size size = c.constrain({c.boundedWidth() ? c.maxWidth : child.width,
                             c.boundedHeight() ? c.maxHeight : child.height});
    if (place && !children.empty())
      this->place(children.front(), {0, 0, child.width, child.height});
    return size;
  }
};

// Nodes that add behaviour, not layout: each child gets the node's constraints.
class PassThrough final : public BoxNode {
 public:
  using BoxNode::BoxNode;
};

// The app's root: its theme becomes the renderer's.
class AppRoot final : public BoxNode {
 public:
  using BoxNode::BoxNode;
  void update(const std::set<std::string>& changed) override {
    if (changed.count("theme")) {
      if (const Value* theme = props.find("theme")) applyTheme(*theme);
      // Nodes here read the palette while drawing, so a new theme shows only once the view is
      // redrawn.
      gtk_widget_queue_draw(renderer.view());
    }
    if (changed.count("title")) {
      GtkWidget* top = gtk_widget_get_toplevel(renderer.view());
      std::string title = props.getString("title");
      // gtk_widget_get_toplevel returns the topmost ancestor even when the view is not yet in a
      // window, hence the type check. A window with a custom title bar is left alone.
      if (GTK_IS_WINDOW(top) && !title.empty() && !gtk_window_get_titlebar(GTK_WINDOW(top))) {
        // The program's own title stays; the app's names only windows without one.
        if (!gtk_window_get_title(GTK_WINDOW(top)))
          gtk_window_set_title(GTK_WINDOW(top), title.c_str());
      }
    }
  }
};

// Arranges four named children: the app bar at the top, the bottom bar at the bottom, the body
// between them and the fab floating above the body's lower right corner.
class Scaffold final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  void drawBackground(cairo_t* cr, Size size) override {
    fillAll(cr, size, colorProp(props, "background").value_or(palette().scaffoldBackground));
  }
  Size layout(const Constraints& c, bool place) override {
    Size size = c.biggest();
    RNode* bar = child("appBar");
    RNode* bottom = child("bottomBar");
    RNode* body = child("body");
    RNode* fab = child("fab");
    // The bars must span the full width but choose their own height, up to the whole of the
    // scaffold.
    Constraints across{size.width, size.width, 0, size.height};
    Size barSize = bar ? bar->measure(across) : Size{size.width, 0};
    Size bottomSize = bottom ? bottom->measure(across) : Size{size.width, 0};
    // In a height of 800, a bar of 64 and a bottom bar of 56 leave 680 for the body. Bars that
    // together exceed the height leave the body 0.
    double bodyHeight = std::max(0.0, size.height - barSize.height - bottomSize.height);
    // The scaffold's size depends on neither the body nor the fab, so a pure measuring pass ends
    // before either is touched.
    if (!place) return size;
    if (bar) this->place(bar, {0, 0, size.width, barSize.height});
    if (body) this->place(body, {0, barSize.height, size.width, bodyHeight});
    if (bottom)
      this->place(bottom, {0, size.height - bottomSize.height, size.width, bottomSize.height});
    if (fab) {
      Size f = fab->measure(Constraints::loose(size));
      // The fab keeps 16 from the right edge and from the body's lower edge, so it stays clear of
      // the bottom bar.
      this->place(fab, {size.width - f.width - 16, barSize.height + bodyHeight - f.height - 16,
                        f.width, f.height});
    }
    return size;
  }
};

class AppBar final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  void drawBackground(cairo_t* cr, Size size) override {
    fillAll(cr, size, colorProp(props, "background").value_or(palette().surface));
  }
  Size layout(const Constraints& c, bool place) override {
    double width = c.boundedWidth() ? c.maxWidth : 0;
    // This is the height of the toolbar row alone. The "bottom" child lies below it and adds its
    // own height to the node's.
    double height = props.getDouble("height", 64);
    RNode* leading = child("leading");
    RNode* title = child("title");
    RNode* bottom = child("bottom");
    std::vector<RNode*> actions = childrenIn("actions");
    Constraints bar{0, width, 0, height};
    Size lead = leading ? leading->measure(bar) : Size{};
    // The leading child gets a slot at least 56 wide. Without one, 16 remains as the title's left
    // inset.
    double leadWidth = leading ? std::max(56.0, lead.width) : 16;
    std::vector<Size> actionSizes;
    // Starting at 4 leaves that much space to the right of the last action, since the actions are
    // placed from width - actionsWidth.
    double actionsWidth = 4;
    for (RNode* a : actions) {
      actionSizes.push_back(a->measure(bar));
      actionsWidth += actionSizes.back().width;
    }
    // With a width of 400 and a leading child and one action both 48 wide, the slots are 56 and 52
    // and titleMax is 276. A start-aligned title then runs from 64 to 340, and the action begins
    // at 348.
    double titleMax = std::max(0.0, width - leadWidth - actionsWidth - 16);
    // A wrapping label's natural width is GTK's guess at a pleasing shape, not its one-line
    // width: a title left to it breaks after its first word. A start-aligned title gets the
    // whole free width instead.
    bool centered = props.getBool("centerTitle");
    double titleMin = centered ? 0 : titleMax;
    Size t = title ? title->measure({titleMin, titleMax, 0, height}) : Size{};
    Size b = bottom ? bottom->measure({width, width, 0, kUnbounded}) : Size{};
    Size size = c.constrain({width, height + b.height});
    if (!place) return size;
    if (leading)
      this->place(leading, {(leadWidth - lead.width) / 2 + 4, (height - lead.height) / 2,
                            lead.width, lead.height});
    if (title) {
      double x = centered ? (width - t.width) / 2 : leadWidth + (leading ? 8 : 0);
      this->place(title, {x, (height - t.height) / 2, t.width, t.height});
    }
    double x = width - actionsWidth;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      this->place(actions[i], {x, (height - actionSizes[i].height) / 2, actionSizes[i].width,
                               actionSizes[i].height});
      x += actionSizes[i].width;
    }
    if (bottom) this->place(bottom, {0, height, width, b.height});
    return size;
  }
};

// Draws nothing and takes no room; the error's text goes to the core's error handler.
class ErrorNode final : public BoxNode {
 public:
  using BoxNode::BoxNode;

 protected:
  Size layout(const Constraints& c, bool) override { return c.smallest(); }
};

}  // namespace

// Returns null for a kind it does not handle, which tells makeNode to ask the next factory.
std::unique_ptr<RNode> makeLayoutNode(Renderer& r, const render::Node& n) {
  const std::string& k = n.kind;
  if (k == "flex") return std::make_unique<Flex>(r, n);
  if (k == "stack") return std::make_unique<Stack>(r, n);
  if (k == "padding") return std::make_unique<Padding>(r, n);
  if (k == "sizedBox") return std::make_unique<SizedBox>(r, n);
  if (k == "align") return std::make_unique<Align>(r, n);
  if (k == "constrained") return std::make_unique<Constrained>(r, n);
  if (k == "wrap") return std::make_unique<Wrap>(r, n);
  if (k == "intrinsicHeight") return std::make_unique<IntrinsicHeight>(r, n);
  if (k == "divider") return std::make_unique<Divider>(r, n);
  if (k == "box") return std::make_unique<Box>(r, n);
  if (k == "card") return std::make_unique<Card>(r, n);
  if (k == "layoutBuilder") return std::make_unique<LayoutBuilder>(r, n);
  if (k == "app") return std::make_unique<AppRoot>(r, n);
  if (k == "scaffold") return std::make_unique<Scaffold>(r, n);
  if (k == "appBar") return std::make_unique<AppBar>(r, n);
  if (k == "error") return std::make_unique<ErrorNode>(r, n);
  // "positioned" and "flexible" need no layout of their own: the parent Stack or Flex reads their
  // properties and does the work. Under another kind of parent here those properties have no
  // effect.
  if (k == "positioned" || k == "flexible" || k == "gesture" || k == "pointerListener" ||
      k == "textScale") {
    return std::make_unique<PassThrough>(r, n);
  }
  return nullptr;
}

// Asks each factory in turn and takes the first node offered, so an earlier factory wins if two
// know the same kind. The fallback means the result is not null.
std::unique_ptr<RNode> makeNode(Renderer& r, const render::Node& n) {
  // The factories must share one signature, because the type of the braced list is deduced from
  // them.
  for (auto make : {makeLayoutNode, makeTextNode, makeControlNode, makeScrollNode, makeGraphicsNode,
                    makeRouteNode, makePlatformNode, makeDragNode}) {
    if (auto node = make(r, n)) return node;
  }
  // A kind this renderer does not know: its children still show, stacked.
  return std::make_unique<PassThrough>(r, n);
}

}  // namespace ui::gtk
