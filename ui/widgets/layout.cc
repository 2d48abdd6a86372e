/*
 * Turns argument structs into primitive widgets, each a kind name with the props and children the
 * renderer lays out. Several functions leave out props that are unset or have no effect, so a
 * prop's absence carries meaning. Two widgets do more than that: LayoutBuilder builds its child
 * from the size the renderer reports and builds again when that size changes, and SafeArea reads
 * the window's insets at build time.
 */
#include "ui/widgets/layout.h"

#include "ui/widgets/scrollable_element.h"
#include "ui/widgets/view.h"

namespace ui {

namespace {

// Shared by Column and Row, which differ in the axis alone. The key is moved out of the caller's
// arguments, so they must not be used for a second widget afterwards.
WidgetPtr flex(Axis axis, FlexArgs& a) {
  return PrimitiveBuilder("flex", std::move(a.key))
      .prop("axis", name(axis))
      .prop("mainAxisAlignment", name(a.mainAxisAlignment))
      .prop("crossAxisAlignment", name(a.crossAxisAlignment))
      .prop("mainAxisSize", name(a.mainAxisSize))
      .propIf(a.spacing != 0, "spacing", a.spacing)
      .children(a.children);
}

// An empty optional sends no prop at all, while an explicit 0 is sent, so the two stay distinct.
void setOptional(PrimitiveBuilder& b, const char* name, const std::optional<double>& v) {
  if (v) b.prop(name, *v);
}

class LayoutBuilderPrimitive : public Primitive {
 public:
  using Primitive::Primitive;
  std::unique_ptr<Element> createElement() const override;
  std::function<WidgetPtr(BuildContext&, Size)> builder;
};

// Runs the builder with a size, keeps that size in built_, and runs it again when a layout report
// brings another one.
class LayoutBuilderElement : public PrimitiveElement {
 public:
  void layoutChanged() override {
    // A report that only moves the box, say from (0, 0) to (0, 40) at the same size, needs no new
    // child. Without this check each report would run the builder again.
    if (rect() && rect()->size() == built_) return;
    markNeedsBuild();
  }

 protected:
  // The flag is ignored: the builder runs on each update, as its result may depend on more than
  // the size.
  void updateChildren(bool) override {
    auto& p = static_cast<const LayoutBuilderPrimitive&>(widget());
    auto own = rect();
    built_ = own ? own->size() : view().window().size;
    // Rebuilt with the window too, so that the size before the first report follows it.
    if (!own) dependOn<MediaQuery>();
    WidgetPtr child = p.builder(*this, built_);
    // The old child element is handed to updateChild so that it can be updated in place. The list
    // holds one child at most, and none when updateChild returns null.
    std::unique_ptr<Element> old = children_.empty() ? nullptr : std::move(children_.front());
    children_.clear();
    if (auto next = updateChild(std::move(old), child)) children_.push_back(std::move(next));
    // slots_ runs parallel to children_ and must be resized with it.
    slots_.assign(children_.size(), nullptr);
    owner().childrenChanged(this);
  }
  void performRebuild() override {
    updateChildren(true);
    refreshProps();
  }

 private:
  // The size given to the last builder call, which layoutChanged compares with the new one. Before
  // the first report it is the window's size.
  Size built_;
};

std::unique_ptr<Element> LayoutBuilderPrimitive::createElement() const {
  return std::make_unique<LayoutBuilderElement>();
}

// Padding taken from the window's insets, with top and bottom switched off on request. With insets
// of 24 at the top and 34 at the bottom, and bottom false, the child gets 24 and 0; left and right
// always apply.
class SafeAreaWidget : public StatelessWidget {
 public:
  SafeAreaWidget(WidgetPtr child, bool top, bool bottom)
      : child_(std::move(child)), top_(top), bottom_(bottom) {}
  WidgetPtr build(BuildContext& context) const override {
    EdgeInsets insets = MediaQuery::of(context).padding;
    if (!top_) insets.top = 0;
    if (!bottom_) insets.bottom = 0;
    return Padding(insets, child_);
  }

 private:
  WidgetPtr child_;
  bool top_, bottom_;
};

}  // namespace

WidgetPtr Column(FlexArgs args) { return flex(Axis::vertical, args); }
WidgetPtr Row(FlexArgs args) { return flex(Axis::horizontal, args); }

WidgetPtr Stack(StackArgs a) {
  return PrimitiveBuilder("stack", std::move(a.key))
      .prop("alignment", toValue(a.alignment))
      .prop("fit", a.expand ? "expand" : "loose")
      .children(a.children);
}

WidgetPtr Positioned(PositionedArgs a) {
  PrimitiveBuilder b("positioned");
  setOptional(b, "left", a.left);
  setOptional(b, "top", a.top);
  setOptional(b, "right", a.right);
  setOptional(b, "bottom", a.bottom);
  setOptional(b, "width", a.width);
  setOptional(b, "height", a.height);
  return b.child(std::move(a.child));
}

// The zeros are real values, not absent ones, so setOptional sends each of them and the child is
// pinned to the four edges.
WidgetPtr PositionedFill(WidgetPtr child) {
  return Positioned({.child = std::move(child), .left = 0, .top = 0, .right = 0, .bottom = 0});
}

WidgetPtr Padding(EdgeInsets padding, WidgetPtr child) {
  return PrimitiveBuilder("padding").prop("padding", toValue(padding)).child(std::move(child));
}

// With neither size given no prop is sent, and the child may be null, which is how Spacer gets its
// empty box.
WidgetPtr SizedBox(std::optional<double> width, std::optional<double> height, WidgetPtr child) {
  PrimitiveBuilder b("sizedBox");
  setOptional(b, "width", width);
  setOptional(b, "height", height);
  return b.child(std::move(child));
}

WidgetPtr Center(WidgetPtr child) { return Align(Alignment::center(), std::move(child)); }

WidgetPtr Align(Alignment alignment, WidgetPtr child) {
  return PrimitiveBuilder("align").prop("alignment", toValue(alignment)).child(std::move(child));
}

// Same kind as Expanded; the "loose" fit is the only difference between the two.
WidgetPtr Flexible(WidgetPtr child, int flex) {
  return PrimitiveBuilder("flexible")
      .prop("flex", flex)
      .prop("fit", "loose")
      .child(std::move(child));
}

WidgetPtr Expanded(WidgetPtr child, int flex) {
  return PrimitiveBuilder("flexible")
      .prop("flex", flex)
      .prop("fit", "tight")
      .child(std::move(child));
}

// An empty box with a tight fit, so it takes up its flex share and shows nothing.
WidgetPtr Spacer(int flex) { return Expanded(SizedBox(), flex); }

// Limits that restrict nothing, a minimum of 0 or an infinite maximum, are left out. Constraints
// with only maxWidth = 400 send that one prop.
WidgetPtr ConstrainedBox(Constraints c, WidgetPtr child) {
  return PrimitiveBuilder("constrained")
      .propIf(c.minWidth > 0, "minWidth", c.minWidth)
      .propIf(c.maxWidth != infinity, "maxWidth", c.maxWidth)
      .propIf(c.minHeight > 0, "minHeight", c.minHeight)
      .propIf(c.maxHeight != infinity, "maxHeight", c.maxHeight)
      .child(std::move(child));
}

WidgetPtr Wrap(WrapArgs a) {
  return PrimitiveBuilder("wrap")
      .prop("spacing", a.spacing)
      .prop("runSpacing", a.runSpacing)
      .prop("alignment", name(a.alignment))
      .children(a.children);
}

WidgetPtr IntrinsicHeight(WidgetPtr child) {
  return PrimitiveBuilder("intrinsicHeight").child(std::move(child));
}

// Tracking lets the core learn the viewport's rectangle, and "offset" is named as the prop edited
// from the renderer's side. The controller is a plain pointer that the widget does not own.
WidgetPtr SingleChildScrollView(ScrollViewArgs a) {
  auto p = std::make_shared<ScrollablePrimitive>("scrollView", std::move(a.key));
  p->controller = a.controller;
  p->track = true;
  p->editedProp = "offset";
  p->props.set("axis", name(a.axis));
  if (!(a.padding == EdgeInsets{})) p->props.set("padding", toValue(a.padding));
  if (a.child) p->children.push_back({std::move(a.child), nullptr});
  return p;
}

WidgetPtr Divider(DividerArgs a) {
  // The arguments of propIf are evaluated even when its condition is false, so the colour needs
  // its own test before the optional is dereferenced.
  return PrimitiveBuilder("divider")
      .prop("axis", name(a.axis))
      .prop("thickness", a.thickness)
      .propIf(a.indent != 0, "indent", a.indent)
      .propIf(a.endIndent != 0, "endIndent", a.endIndent)
      .propIf(bool(a.color), "color", a.color ? a.color->toValue() : Value());
}

WidgetPtr Box(BoxArgs a) {
  PrimitiveBuilder b("box", std::move(a.key));
  if (a.color) b.prop("color", a.color->toValue());
  b.propIf(a.radius != 0, "radius", a.radius);
  // A border colour without a width sends nothing; a width without a colour sends a default Color.
  if (a.borderWidth > 0) {
    b.prop("border", List{a.borderWidth, a.borderColor.value_or(Color()).toValue()});
  }
  if (a.gradient) {
    List colors;
    for (Color c : a.gradient->colors) colors.push_back(c.toValue());
    b.prop("gradient", Map{{"colors", colors},
                           {"begin", toValue(a.gradient->begin)},
                           {"end", toValue(a.gradient->end)}});
  }
  b.propIf(a.circle, "shape", "circle");
  b.propIf(a.elevation != 0, "elevation", a.elevation);
  if (!(a.padding == EdgeInsets{})) b.prop("padding", toValue(a.padding));
  if (!(a.margin == EdgeInsets{})) b.prop("margin", toValue(a.margin));
  setOptional(b, "width", a.width);
  setOptional(b, "height", a.height);
  if (a.alignment) b.prop("alignment", toValue(*a.alignment));
  b.propIf(a.clip, "clip", true);
  return b.child(std::move(a.child));
}

// Elevation, margin and radius are sent even when they are zero: their defaults are 1, 4 and 12,
// so a zero is the caller's choice.
WidgetPtr Card(CardArgs a) {
  PrimitiveBuilder b("card", std::move(a.key));
  if (a.color) b.prop("color", a.color->toValue());
  return b.prop("elevation", a.elevation)
      .prop("margin", toValue(a.margin))
      .prop("radius", a.radius)
      .child(std::move(a.child));
}

WidgetPtr SafeArea(WidgetPtr child, bool top, bool bottom) {
  return make<SafeAreaWidget>(std::move(child), top, bottom);
}

WidgetPtr LayoutBuilder(std::function<WidgetPtr(BuildContext&, Size)> builder, Key key) {
  auto p = std::make_shared<LayoutBuilderPrimitive>("layoutBuilder", std::move(key));
  p->builder = std::move(builder);
  // Without tracking no rectangle would be reported, and the child would stay at the window's
  // size.
  p->track = true;
  return p;
}

}  // namespace ui
