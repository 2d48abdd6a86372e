#pragma once

// Layout primitives. The renderer lays them out; the core learns the results it needs through
// tracked rectangles (layoutBuilder, scroll views).
//
// Kinds and props:
//   "flex"       axis, mainAxisAlignment, crossAxisAlignment, mainAxisSize, spacing
//   "stack"      alignment, fit ("loose"|"expand"); children may be "positioned"
//   "positioned" left, top, right, bottom, width, height (any subset)
//   "padding"    padding [l, t, r, b]
//   "sizedBox"   width, height (absent: as the child; infinity: fill)
//   "align"      alignment [x, y], widthFactor, heightFactor
//   "flexible"   flex, fit ("tight" for expanded, "loose")
//   "constrained" minWidth, maxWidth, minHeight, maxHeight
//   "wrap"       spacing, runSpacing, alignment
//   "intrinsicHeight"  children of the one row it holds share the tallest height
//   "scrollView" axis, offset (edited), padding; track
//   "divider"    axis, thickness, indent, endIndent, color
//   "box"        color, radius, border [width, colour], gradient [colours], shape ("circle"),
//                elevation, padding, margin, width, height, alignment, clip
//   "card"       color, elevation, margin, radius
//   "layoutBuilder" track; its child is built for the width the renderer reports

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "ui/widgets/primitive.h"
#include "ui/widgets/style.h"

namespace ui {

class ScrollController;

using Widgets = std::vector<WidgetPtr>;

struct FlexArgs {
  Widgets children;
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
  MainAxisSize mainAxisSize = MainAxisSize::max;
  double spacing = 0;
  Key key;
};
WidgetPtr Column(FlexArgs args);
WidgetPtr Row(FlexArgs args);
inline WidgetPtr Column(Widgets children) {
  return Column(FlexArgs{.children = std::move(children)});
}
inline WidgetPtr Row(Widgets children) { return Row(FlexArgs{.children = std::move(children)}); }

struct StackArgs {
  Widgets children;
  Alignment alignment = Alignment::topLeft();
  bool expand = false;
  Key key;
};
WidgetPtr Stack(StackArgs args);

struct PositionedArgs {
  WidgetPtr child;
  std::optional<double> left, top, right, bottom, width, height;
};
WidgetPtr Positioned(PositionedArgs args);
WidgetPtr PositionedFill(WidgetPtr child);

WidgetPtr Padding(EdgeInsets padding, WidgetPtr child);
constexpr double infinity = std::numeric_limits<double>::infinity();
WidgetPtr SizedBox(std::optional<double> width = {}, std::optional<double> height = {},
                   WidgetPtr child = nullptr);
inline WidgetPtr Gap(double size) { return SizedBox(size, size); }
WidgetPtr Center(WidgetPtr child);
WidgetPtr Align(Alignment alignment, WidgetPtr child);
WidgetPtr Flexible(WidgetPtr child, int flex = 1);
WidgetPtr Expanded(WidgetPtr child, int flex = 1);
WidgetPtr Spacer(int flex = 1);

struct Constraints {
  double minWidth = 0;
  double maxWidth = infinity;
  double minHeight = 0;
  double maxHeight = infinity;
};
WidgetPtr ConstrainedBox(Constraints constraints, WidgetPtr child);

struct WrapArgs {
  Widgets children;
  double spacing = 0;
  double runSpacing = 0;
  MainAxisAlignment alignment = MainAxisAlignment::start;
};
WidgetPtr Wrap(WrapArgs args);
WidgetPtr IntrinsicHeight(WidgetPtr child);

struct ScrollViewArgs {
  WidgetPtr child;
  Axis axis = Axis::vertical;
  EdgeInsets padding;
  ScrollController* controller = nullptr;
  Key key;
};
WidgetPtr SingleChildScrollView(ScrollViewArgs args);

struct DividerArgs {
  double thickness = 1;
  double indent = 0;
  double endIndent = 0;
  std::optional<Color> color;
  Axis axis = Axis::horizontal;
};
WidgetPtr Divider(DividerArgs args = {});
inline WidgetPtr VerticalDivider(DividerArgs args = {}) {
  args.axis = Axis::vertical;
  return Divider(args);
}

struct Gradient {
  std::vector<Color> colors;
  Alignment begin = Alignment::topCenter();
  Alignment end = Alignment::bottomCenter();
};

struct BoxArgs {
  WidgetPtr child;
  std::optional<Color> color;
  double radius = 0;
  double borderWidth = 0;
  std::optional<Color> borderColor;
  std::optional<Gradient> gradient;
  bool circle = false;
  double elevation = 0;
  EdgeInsets padding;
  EdgeInsets margin;
  std::optional<double> width, height;
  std::optional<Alignment> alignment;
  bool clip = false;
  Key key;
};
WidgetPtr Box(BoxArgs args);

struct CardArgs {
  WidgetPtr child;
  std::optional<Color> color;
  double elevation = 1;
  EdgeInsets margin = EdgeInsets::all(4);
  double radius = 12;
  Key key;
};
WidgetPtr Card(CardArgs args);

// Pads its child by the window's safe-area insets.
WidgetPtr SafeArea(WidgetPtr child, bool top = true, bool bottom = true);

// Builds its child for the size the renderer gave it (the window's size before the first
// layout report).
WidgetPtr LayoutBuilder(std::function<WidgetPtr(BuildContext&, Size)> builder, Key key = {});

}  // namespace ui
