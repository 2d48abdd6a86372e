#pragma once

// Scrolling lists and grids that build only the rows in and near the viewport.
//
// Kinds and props:
//   "list"  axis, itemCount, itemExtent (the height the core assumes for rows it has not
//           seen), padding, offset (edited), track. Children: "item" nodes.
//   "grid"  itemCount, columns, tileWidth, tileHeight, mainSpacing, crossSpacing, padding,
//           offset (edited), track. Children: "item" nodes; tile i sits in row i / columns,
//           column i % columns, as GridGeometry::tileRect says.
//   "item"  index; track. One row or tile; the built children are a contiguous index range.

#include <functional>

#include "ui/widgets/layout.h"
#include "ui/widgets/scroll.h"

namespace ui {

using IndexedBuilder = std::function<WidgetPtr(BuildContext&, int)>;

struct ListArgs {
  int itemCount = 0;
  IndexedBuilder itemBuilder;
  double itemExtent = 56;
  EdgeInsets padding;
  Axis axis = Axis::vertical;
  ScrollController* controller = nullptr;
  Key key;
};
WidgetPtr ListView(ListArgs args);
// Rows with a separator between each two.
WidgetPtr ListViewSeparated(ListArgs args, IndexedBuilder separatorBuilder);
// A list of fixed children.
WidgetPtr ListViewOf(Widgets children, EdgeInsets padding = {}, Key key = {});

struct GridArgs {
  int itemCount = 0;
  IndexedBuilder itemBuilder;
  double maxCrossAxisExtent = 130;
  double childAspectRatio = 0.82;
  double mainAxisSpacing = 12;
  double crossAxisSpacing = 12;
  EdgeInsets padding = EdgeInsets::all(12);
  ScrollController* controller = nullptr;
  Key key;
};

// Tiles as wide as they can be up to the maximum, as many per row as fit.
struct GridGeometry {
  int columns = 1;
  double tileWidth = 0;
  double tileHeight = 0;
  double mainSpacing = 0;
  double crossSpacing = 0;
  EdgeInsets padding;

  static GridGeometry forWidth(double viewportWidth, const GridArgs& args);
  // In the grid's content coordinates (before scrolling).
  Rect tileRect(int index) const;
  double rowExtent() const { return tileHeight + mainSpacing; }
};

WidgetPtr GridView(GridArgs args);

}  // namespace ui
