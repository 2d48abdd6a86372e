/*
 * Builds the rows or tiles near the viewport of a list or grid and drops those that leave it. The
 * functions at the end fill a LazyPrimitive; its LazyElement turns scroll offset and viewport size
 * into an index range, matches built rows to items by key and builds the rest. Row sizes start as
 * estimates and are corrected as ItemElement passes on layout reports, with the offset shifted to
 * keep the row in view in place. Grid tiles are computed by GridGeometry instead. Jumps, reveals
 * and directional focus share these content coordinates and can build rows at once.
 */
#include "ui/widgets/lists.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "ui/widgets/errors.h"
#include "ui/widgets/extent_index.h"
#include "ui/widgets/scrollable_element.h"
#include "ui/widgets/view.h"

namespace ui {

namespace {

// The identity a row takes from its own key, on its item wrapper: kept apart from that key, so
// that a finder by it meets the row once.
struct RowIdentity {
  Key key;
  friend bool operator==(const RowIdentity&, const RowIdentity&) = default;
  friend std::ostream& operator<<(std::ostream& out, const RowIdentity& row) {
    return out << row.key.debugString();
  }
};

}  // namespace

}  // namespace ui

// Must stand before the first Key::of(RowIdentity). Without it the key's hash would fall back to
// the type alone, and the rows would share one bucket in the maps of updateChildren.
template <>
struct std::hash<ui::RowIdentity> {
  std::size_t operator()(const ui::RowIdentity& row) const { return row.key.hash(); }
};

namespace ui {

namespace {

// Rows this far beyond the viewport are built too, so that a short scroll shows built rows.
constexpr double kCacheExtent = 250;
// Rows without a focusable widget that directional focus passes over before it gives up.
constexpr int kFocusSearchRows = 64;

class LazyPrimitive : public ScrollablePrimitive {
 public:
  using ScrollablePrimitive::ScrollablePrimitive;
  std::unique_ptr<Element> createElement() const override;

  IndexedBuilder builder;
  IndexedBuilder separatorBuilder;
  ItemKey itemKey;
  int itemCount = 0;
  // The estimated length of a row along the axis until its real size is reported; a grid ignores
  // it for placing tiles.
  double itemExtent = 56;
  bool grid = false;
  GridArgs gridArgs;
};

// One row or tile; tells its list when the renderer laid it out.
class ItemPrimitive : public Primitive {
 public:
  using Primitive::Primitive;
  std::unique_ptr<Element> createElement() const override;
};

// Keeps a contiguous run of built rows: children_[i] is row first_ + i. Code that changes one of
// the two must change the other with it.
class LazyElement : public ScrollableElement {
 public:
  // Covers built rows only. A row without a reported rectangle gets a computed one.
  std::vector<std::pair<int, Rect>> itemRects() const override {
    std::vector<std::pair<int, Rect>> rects;
    auto own = rect();
    for (std::size_t i = 0; i < children_.size(); ++i) {
      int index = first_ + int(i);
      if (auto r = children_[i]->rect()) {
        rects.emplace_back(index, *r);
      } else if (own) {
        // From content to screen coordinates: with the list at y 100, a row at content y 560 and
        // an offset of 500, the row is at 100 + 560 - 500 = 160.
        Rect content = contentRect(index);
        double offset = controller().offset();
        rects.emplace_back(index, Rect{own->x + content.x - (vertical() ? 0 : offset),
                                       own->y + content.y - (vertical() ? offset : 0),
                                       content.width, content.height});
      }
    }
    return rects;
  }

  // A new viewport size can change the visible range.
  void layoutChanged() override { markNeedsBuild(); }

  // A row's size as laid out. The row the viewport starts in stays where it is on screen
  // when rows before it turn out longer or shorter than estimated.
  void itemLaidOut(Element& item) {
    // Tiles have their size from the geometry, so there is nothing to measure.
    if (lazy().grid) return;
    auto r = item.rect();
    if (!r) return;
    int index = int(static_cast<const Primitive&>(item.widget()).props.getInt("index"));
    double lead = vertical() ? padding_.top : padding_.left;
    double offset = controller().offset();
    // The anchor and its start must be read before measure() changes the extents, or the shift
    // could not be told.
    int anchor = extents_.indexAt(offset - lead);
    double anchorStart = extents_.offsetOf(anchor);
    if (!extents_.measure(index, vertical() ? r->height : r->width)) return;
    // If a row above the anchor was estimated at 56 and measures 80, the anchor starts 24 further
    // down, and the offset grows by 24 to match. At offset 0 the list stays at its top.
    double moved = extents_.offsetOf(anchor) - anchorStart;
    if (moved != 0 && offset > 0) jumpTo(offset + moved);
    markNeedsBuild();
  }

  void jumpToItem(int index, double alignment) override {
    const LazyPrimitive& p = lazy();
    if (p.itemCount <= 0) return;
    // An index out of range goes to the nearest row; an empty list has returned already.
    index = std::clamp(index, 0, p.itemCount - 1);
    Rect content = contentRect(index);
    double viewport = mainExtent(viewportSize());
    double start = vertical() ? content.y : content.x;
    double length = vertical() ? content.height : content.width;
    // Alignment 0 puts the row at the viewport's start, 1 at its end. For a row at 560 of length
    // 56 in a viewport of 600, alignment 0.5 gives 560 - 0.5 * 544 = 288.
    jumpTo(start - alignment * (viewport - length));
    // Builds now, so that the target row exists when the call returns.
    updateChildren(false);
  }

  void revealDescendant(Element& descendant) override {
    int index = indexOfRowHolding(descendant);
    if (index >= 0) reveal(index, false);
  }

  // Looks for a focusable node row by row in the given direction, scrolling to and building rows
  // that do not exist yet. Returns null when the direction crosses the axis, when `from` is in no
  // built row, when `found` is in the same row or is the nearest one reached, or when the search
  // runs out of rows or tries.
  FocusNode* directionalFocus(Element& from, TraversalDirection direction,
                              FocusNode* found) override {
    int step = stepFor(direction);
    int index = indexOfRowHolding(from);
    if (step == 0 || index < 0) return nullptr;
    if (found && found->context() && indexOfRowHolding(*found->context()) == index) return nullptr;
    const LazyPrimitive& p = lazy();
    for (int target = index + step, tries = 0;
         target >= 0 && target < p.itemCount && tries < kFocusSearchRows; target += step, ++tries) {
      // No row before this one had a focusable node, so `found` is already the nearest and needs
      // no replacement.
      if (found && found->context() && indexOfRowHolding(*found->context()) == target) {
        return nullptr;
      }
      // The row must be built at once, since rowAt finds only built rows.
      reveal(target, true);
      Element* row = rowAt(target);
      if (!row) return nullptr;
      if (FocusNode* node = nearestFocusable(*row, from, direction)) return node;
    }
    return nullptr;
  }

 protected:
  const LazyPrimitive& lazy() const { return static_cast<const LazyPrimitive&>(widget()); }

  // A grid scrolls vertically whatever its props say, and a list does unless its axis is
  // "horizontal".
  bool vertical() const {
    return lazy().grid || primitive().props.getString("axis") != "horizontal";
  }
  double mainExtent(Size size) const { return vertical() ? size.height : size.width; }

  // Before the first layout report the window's size stands in for the viewport's.
  Size viewportSize() const { return viewport().value_or(view().window().size); }

  GridGeometry geometry() const {
    return GridGeometry::forWidth(viewportSize().width, lazy().gridArgs);
  }

  // Place of a row or tile within the whole content, leading padding included and scroll offset
  // not subtracted. A list row fills the cross axis between the paddings.
  Rect contentRect(int index) const {
    if (lazy().grid) return geometry().tileRect(index);
    Size size = viewportSize();
    double start = extents_.offsetOf(index), length = extents_.extentOf(index);
    if (vertical()) {
      return {padding_.left, padding_.top + start, size.width - padding_.left - padding_.right,
              length};
    }
    return {padding_.left + start, padding_.top, length,
            size.height - padding_.top - padding_.bottom};
  }

  // The half-open range of rows to build. With rows of 56, no padding, offset 1000 and a viewport
  // of 600, the span is 750 to 1850, which gives rows 13 to 33, returned as {13, 34}.
  std::pair<int, int> visibleRange() const {
    const LazyPrimitive& p = lazy();
    if (p.itemCount <= 0) return {0, 0};
    double offset = controller().offset();
    double top = offset - kCacheExtent;
    double bottom = offset + mainExtent(viewportSize()) + kCacheExtent;
    int begin, end;
    if (p.grid) {
      GridGeometry g = geometry();
      // At least 1, so that tiles of no height do not lead to a division by zero.
      double rowExtent = std::max(1.0, g.rowExtent());
      int firstRow = std::max(0, int(std::floor((top - g.padding.top) / rowExtent)));
      // Rounded up to an exclusive end. With 3 columns, rows of 100 and a span from 750 to 1850,
      // grid rows 7 to 18 give the indices {21, 57}.
      int lastRow = std::max(0, int(std::ceil((bottom - g.padding.top) / rowExtent)));
      begin = firstRow * g.columns;
      end = lastRow * g.columns;
    } else {
      double lead = vertical() ? padding_.top : padding_.left;
      begin = extents_.indexAt(top - lead);
      end = extents_.indexAt(bottom - lead) + 1;
    }
    // The cache extent reaches past both ends of the content, and the item count may have shrunk.
    // Clamping end to at least begin keeps the vector sizes in updateChildren from going negative.
    begin = std::clamp(begin, 0, p.itemCount);
    end = std::clamp(end, begin, p.itemCount);
    return {begin, end};
  }

  // A row's identity: the item key given, else the row widget's own key, else its index.
  Key keyOf(int index, const WidgetPtr& content) const {
    const LazyPrimitive& p = lazy();
    if (p.itemKey) return p.itemKey(index);
    if (content && !content->key().isNull()) return Key::of(RowIdentity{content->key()});
    return Key::of(RowIdentity{Key(index)});
  }

  // Without item keys a row must be built to be known by its own key.
  WidgetPtr contentOf(int index) { return lazy().itemKey ? nullptr : lazy().builder(*this, index); }

  WidgetPtr itemWidget(int index, WidgetPtr content) {
    const LazyPrimitive& p = lazy();
    // With item keys the builder runs only here, so rows that are kept as they are cost no build.
    if (p.itemKey) content = p.builder(*this, index);
    auto item = std::make_shared<ItemPrimitive>("item", keyOf(index, content));
    item->props.set("index", index);
    item->track = true;
    if (content) item->children.push_back({content, nullptr});
    // The separator is part of the item before it, so its length counts in that row's measured
    // size. The last row has none: 5 rows have at most 4 separators.
    if (p.separatorBuilder && index + 1 < p.itemCount) {
      if (WidgetPtr separator = p.separatorBuilder(*this, index))
        item->children.push_back({separator, "separator"});
    }
    return item;
  }

  // Brings the built rows in line with the visible range: old elements are sorted by key, matched
  // to the new indices, the unmatched deactivated, and only then the missing rows built. With
  // widgetChanged false, rows that stay are not rebuilt.
  void updateChildren(bool widgetChanged) override {
    const LazyPrimitive& p = lazy();
    padding_ = {};
    // Comes before visibleRange, which uses padding_. The list holds left, top, right and bottom
    // in this order.
    if (const Value* pad = p.props.find("padding"); pad && pad->isList()) {
      const auto& l = pad->asList();
      padding_ = {l[0].asDouble(), l[1].asDouble(), l[2].asDouble(), l[3].asDouble()};
    }
    extents_.reset(p.itemCount, p.itemExtent);
    auto [begin, end] = visibleRange();
    // Most small scrolls end here, with the range unchanged. A changed widget always goes on,
    // since its builder may give other rows for the same range.
    if (!widgetChanged && begin == first_ && end == first_ + int(children_.size())) return;
    // Built rows are found again by their item's key, wherever the item moved.
    std::unordered_map<Key, std::unique_ptr<Element>, Key::Hash> old;
    std::vector<std::unique_ptr<Element>> dropped;
    for (auto& child : children_) {
      // try_emplace leaves `child` untouched when the key is already present, so a second element
      // with the same key can still be moved to `dropped`.
      auto [at, inserted] = old.try_emplace(child->widget().key(), std::move(child));
      if (!inserted) dropped.push_back(std::move(child));
    }
    children_.clear();
    std::vector<std::unique_ptr<Element>> kept(std::size_t(end - begin));
    std::vector<WidgetPtr> contents(std::size_t(end - begin));
    std::unordered_set<Key, Key::Hash> seen;
    for (int index = begin; index < end; ++index) {
      WidgetPtr& content = contents[std::size_t(index - begin)];
      content = contentOf(index);
      Key key = keyOf(index, content);
      // A repeated key is reported, but the row is still shown. The first row with the key has
      // taken the old element, so the later one starts with a new element.
      if (!seen.insert(key).second) {
        reportToolkitError(describeError(
            std::make_exception_ptr(std::logic_error("duplicate item key " + key.debugString())),
            "widgets library", "item"));
      }
      auto it = old.find(key);
      if (it == old.end()) continue;
      kept[std::size_t(index - begin)] = std::move(it->second);
      old.erase(it);
    }
    // Before the new rows build, so that a global key moving into one of them finds it free.
    for (auto& [key, child] : old) dropped.push_back(std::move(child));
    for (auto& child : dropped) deactivateChild(std::move(child));
    std::vector<std::unique_ptr<Element>> next;
    for (int index = begin; index < end; ++index) {
      std::unique_ptr<Element> existing = std::move(kept[std::size_t(index - begin)]);
      // The item is the same and the widget has not changed, so the element and its state are
      // taken over without an update.
      if (existing && !widgetChanged) {
        next.push_back(std::move(existing));
        continue;
      }
      next.push_back(updateChild(
          std::move(existing), itemWidget(index, std::move(contents[std::size_t(index - begin)]))));
    }
    children_ = std::move(next);
    slots_.assign(children_.size(), nullptr);
    // Set together with children_, as the index of each built row is derived from both.
    first_ = begin;
    owner().childrenChanged(this);
  }

  void performRebuild() override {
    // The update comes first, because the props refreshed next include the anchor, which depends
    // on first_ and children_.
    updateChildren(false);
    refreshProps();
  }

  void offsetChanged() override { markNeedsBuild(); }

  // A grid sends its computed tile sizes; a list sends its anchor row and the total length.
  // anchorOffset is measured from the first row and leaves the leading padding out.
  void addOwnProps(render::Props& props) const override {
    ScrollableElement::addOwnProps(props);
    if (lazy().grid) {
      GridGeometry g = geometry();
      props.set("columns", g.columns);
      props.set("tileWidth", g.tileWidth);
      props.set("tileHeight", g.tileHeight);
    } else {
      int anchor = anchorIndex();
      props.set("anchorIndex", anchor);
      props.set("anchorOffset", extents_.offsetOf(anchor));
      props.set("contentExtent", extents_.total());
    }
  }

 private:
  // The built row the viewport starts in: the renderer places it where the core has it and
  // the others around it at their own sizes, so that rows the core has not seen laid out
  // move none of the rows in sight.
  int anchorIndex() const {
    double lead = vertical() ? padding_.top : padding_.left;
    // With no rows built, last equals first_, so the clamp still has a valid range.
    int last = first_ + std::max(0, int(children_.size()) - 1);
    return std::clamp(extents_.indexAt(controller().offset() - lead), first_, last);
  }

  // Signed distance to the next row along the scroll axis, 0 for a direction across it. In a grid
  // of 3 columns down is 3 and up is -3, which stays in the same column; in a horizontal list
  // right is 1.
  int stepFor(TraversalDirection direction) const {
    bool back = direction == TraversalDirection::up || direction == TraversalDirection::left;
    bool alongAxis = (direction == TraversalDirection::up ||
                      direction == TraversalDirection::down) == vertical();
    if (!alongAxis) return 0;
    int step = lazy().grid ? geometry().columns : 1;
    return back ? -step : step;
  }

  // The index of the built row that holds `e`; -1 when none does.
  int indexOfRowHolding(Element& e) const {
    // Climbs to the direct child of this list, so an element deep in a row, or in a list nested in
    // it, counts for the outer row.
    Element* row = &e;
    while (row && row->parent() != this) row = row->parent();
    if (!row) return -1;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      if (children_[i].get() == row) return first_ + int(i);
    }
    return -1;
  }

  Element* rowAt(int index) const {
    int i = index - first_;
    return i >= 0 && i < int(children_.size()) ? children_[std::size_t(i)].get() : nullptr;
  }

  // Brings row `index` whole into the viewport, built at once or in the next frame.
  void reveal(int index, bool buildNow) {
    Rect content = contentRect(index);
    double start = vertical() ? content.y : content.x;
    double length = vertical() ? content.height : content.width;
    revealSpan(start, length, mainExtent(viewportSize()));
    if (buildNow) updateChildren(false);
  }

  // The focusable node of `row` nearest to `from` across the axis; the first in the row when
  // there are no rectangles to go by.
  static FocusNode* nearestFocusable(Element& row, Element& from, TraversalDirection direction) {
    std::vector<FocusNode*> nodes;
    std::function<void(Element&)> visit = [&](Element& e) {
      FocusNode* node = e.attachedFocusNode();
      // A node that cannot take focus is passed over, but its descendants are still visited unless
      // it forbids them focus.
      if (node && node->canRequestFocus && !node->skipTraversal && !node->isScope()) {
        nodes.push_back(node);
      }
      if (!node || node->descendantsAreFocusable) e.visitChildren(visit);
    };
    visit(row);
    if (nodes.empty()) return nullptr;
    auto origin = from.rect();
    bool vertical = direction == TraversalDirection::up || direction == TraversalDirection::down;
    FocusNode* best = nodes.front();
    double bestDistance = std::numeric_limits<double>::max();
    for (FocusNode* node : nodes) {
      auto r = node->context() ? node->context()->rect() : std::nullopt;
      // Without both rectangles no distance can be told, so `best` stays as it is, at first the
      // first node visited.
      if (!origin || !r) continue;
      double distance = vertical ? std::abs(r->center().x - origin->center().x)
                                 : std::abs(r->center().y - origin->center().y);
      // Strictly less, so of two nodes at the same distance the one visited first wins.
      if (distance < bestDistance) {
        best = node;
        bestDistance = distance;
      }
    }
    return best;
  }

  // Index of the row in children_.front(); meaningful as a position only together with children_.
  int first_ = 0;
  EdgeInsets padding_;
  ExtentIndex extents_;
};

class ItemElement : public PrimitiveElement {
 public:
  void layoutChanged() override {
    // The cast leaves an item alone when its parent is not a lazy list.
    if (auto* list = dynamic_cast<LazyElement*>(parent())) list->itemLaidOut(*this);
  }
};

std::unique_ptr<Element> LazyPrimitive::createElement() const {
  return std::make_unique<LazyElement>();
}

std::unique_ptr<Element> ItemPrimitive::createElement() const {
  return std::make_unique<ItemElement>();
}

}  // namespace

// Columns and tile size for a viewport width. For a width of 400 without padding, a spacing of 10
// and a maximum of 200, 410 / 210 rounds up to 2 columns, and the tiles are (400 - 10) / 2 = 195
// wide.
GridGeometry GridGeometry::forWidth(double viewportWidth, const GridArgs& args) {
  GridGeometry g;
  g.mainSpacing = args.mainAxisSpacing;
  g.crossSpacing = args.crossAxisSpacing;
  g.padding = args.padding;
  double width = std::max(0.0, viewportWidth - args.padding.left - args.padding.right);
  // Enough columns that no tile is wider than the maximum.
  g.columns = std::max(1, int(std::ceil((width + args.crossAxisSpacing) /
                                        (args.maxCrossAxisExtent + args.crossAxisSpacing))));
  // Spacing lies between columns only, so there is one gap fewer than columns. A width too small
  // for the gaps gives tiles of width 0, not a negative one.
  double usable = std::max(0.0, width - args.crossAxisSpacing * (g.columns - 1));
  g.tileWidth = usable / g.columns;
  g.tileHeight = g.tileWidth / args.childAspectRatio;
  return g;
}

// Tiles fill row by row: with 3 columns, index 5 is row 1, column 2.
Rect GridGeometry::tileRect(int index) const {
  int row = index / columns;
  int column = index % columns;
  return {padding.left + column * (tileWidth + crossSpacing),
          padding.top + row * (tileHeight + mainSpacing), tileWidth, tileHeight};
}

namespace {
// Common to the plain and the separated list. The builder and item key are moved out of the
// arguments, while itemCount and itemExtent go both to the element's fields and to the renderer's
// props.
std::shared_ptr<LazyPrimitive> makeList(ListArgs args) {
  auto p = std::make_shared<LazyPrimitive>("list", args.key);
  p->controller = args.controller;
  p->builder = std::move(args.itemBuilder);
  p->itemKey = std::move(args.itemKey);
  p->itemCount = args.itemCount;
  p->itemExtent = args.itemExtent;
  p->track = true;
  p->editedProp = "offset";
  p->props.set("axis", name(args.axis));
  p->props.set("itemCount", args.itemCount);
  p->props.set("itemExtent", args.itemExtent);
  if (!(args.padding == EdgeInsets{})) p->props.set("padding", toValue(args.padding));
  return p;
}
}  // namespace

WidgetPtr ListView(ListArgs args) { return makeList(std::move(args)); }

WidgetPtr ListViewSeparated(ListArgs args, IndexedBuilder separatorBuilder) {
  auto p = makeList(std::move(args));
  // Set after makeList but before the widget is handed out, so the element never sees the list
  // without it.
  p->separatorBuilder = std::move(separatorBuilder);
  return p;
}

WidgetPtr ListViewOf(Widgets children, EdgeInsets padding, Key key) {
  // Taken before the children move into the lambda, after which the vector here can no longer be
  // relied on for its size.
  int count = int(children.size());
  return ListView({.itemCount = count,
                   .itemBuilder = [children = std::move(children)](
                                      BuildContext&, int i) { return children[std::size_t(i)]; },
                   .padding = padding,
                   .key = std::move(key)});
}

WidgetPtr GridView(GridArgs args) {
  auto p = std::make_shared<LazyPrimitive>("grid", args.key);
  p->controller = args.controller;
  p->builder = args.itemBuilder;
  p->itemKey = args.itemKey;
  p->itemCount = args.itemCount;
  p->grid = true;
  p->track = true;
  p->editedProp = "offset";
  p->props.set("itemCount", args.itemCount);
  p->props.set("mainSpacing", args.mainAxisSpacing);
  p->props.set("crossSpacing", args.crossAxisSpacing);
  p->props.set("padding", toValue(args.padding));
  // Moved last, because the lines above still read args. The element keeps the whole struct to
  // compute the geometry again for each viewport width.
  p->gridArgs = std::move(args);
  return p;
}

}  // namespace ui
