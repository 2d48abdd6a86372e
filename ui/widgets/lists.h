#pragma once

// Scrolling lists and grids that build only the rows in and near the viewport.
//
// A list's rows may be of any height: the renderer reports each row's size as it lays it out,
// and the core keeps the start of every row from those sizes and an estimate for the rows it
// has not seen (ExtentIndex). Rows are identified by their item's key, so that removing or
// moving an item takes its state and focus along.
//
// Kinds and props:
//   "list"  axis, itemCount, itemExtent (the estimate for rows not yet laid out), padding,
//           offset (edited), anchorIndex and anchorOffset (the row the viewport starts in, and
//           where it starts, in content coordinates past the padding), contentExtent (the
//           estimated length of all rows), track. Children: "item" nodes of consecutive
//           indexes, laid out one after the other along the axis at their own sizes: the anchor
//           row at anchorOffset, the rows after it below it, the rows before it above it.
//   "grid"  itemCount, columns, tileWidth, tileHeight, mainSpacing, crossSpacing, padding,
//           offset (edited), track. Children: "item" nodes; tile i sits in row i / columns,
//           column i % columns, as GridGeometry::tileRect says.
//   "item"  index; track. One row or tile: its content, then in a separated list the
//           separator below it (slot "separator"), stacked along the list's axis.

#include <functional>

#include "ui/widgets/layout.h"
#include "ui/widgets/scroll.h"

namespace ui {

using IndexedBuilder = std::function<WidgetPtr(BuildContext&, int)>;

using ItemKey = std::function<Key(int)>;

struct ListArgs {
  int itemCount = 0;
  IndexedBuilder itemBuilder;
  // The key of item i, stable while the item lives (its id); by default the key of the row
  // widget the builder returns, and the index only for a row without one.
  ItemKey itemKey;
  // The extent assumed for rows not laid out yet.
  double itemExtent = 56;
  EdgeInsets padding;
  Axis axis = Axis::vertical;
  ScrollController* controller = nullptr;
  Key key;
};
WidgetPtr ListView(ListArgs args);
// Rows with a separator between each two, drawn below the row before it and part of its extent.
WidgetPtr ListViewSeparated(ListArgs args, IndexedBuilder separatorBuilder);
// A list of fixed children, identified by their own keys where they have them.
WidgetPtr ListViewOf(Widgets children, EdgeInsets padding = {}, Key key = {});

struct GridArgs {
  int itemCount = 0;
  IndexedBuilder itemBuilder;
  ItemKey itemKey;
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
