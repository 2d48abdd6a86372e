#include "ui/widgets/lists.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/widgets/scrollable_element.h"
#include "ui/widgets/view.h"

namespace ui {

namespace {

// Rows this far beyond the viewport are built too, so that a short scroll shows built rows.
constexpr double kCacheExtent = 250;

class LazyPrimitive : public ScrollablePrimitive {
 public:
  using ScrollablePrimitive::ScrollablePrimitive;
  std::unique_ptr<Element> createElement() const override;

  IndexedBuilder builder;
  int itemCount = 0;
  double itemExtent = 56;
  bool grid = false;
  GridArgs gridArgs;
};

class LazyElement : public ScrollableElement {
 public:
  std::vector<std::pair<int, Rect>> itemRects() const override {
    std::vector<std::pair<int, Rect>> rects;
    auto own = rect();
    for (std::size_t i = 0; i < children_.size(); ++i) {
      int index = first_ + int(i);
      if (auto r = children_[i]->rect()) {
        rects.emplace_back(index, *r);
      } else if (own) {
        Rect content = contentRect(index);
        rects.emplace_back(index,
                           Rect{own->x + content.x, own->y + content.y - controller().offset(),
                                content.width, content.height});
      }
    }
    return rects;
  }

  void layoutChanged() override { markNeedsBuild(); }

 protected:
  const LazyPrimitive& lazy() const { return static_cast<const LazyPrimitive&>(widget()); }

  Size viewportSize() const { return viewport().value_or(view().window().size); }

  GridGeometry geometry() const {
    return GridGeometry::forWidth(viewportSize().width, lazy().gridArgs);
  }

  Rect contentRect(int index) const {
    if (lazy().grid) return geometry().tileRect(index);
    const LazyPrimitive& p = lazy();
    return {padding_.left, padding_.top + index * p.itemExtent,
            viewportSize().width - padding_.left - padding_.right, p.itemExtent};
  }

  std::pair<int, int> visibleRange() const {
    const LazyPrimitive& p = lazy();
    if (p.itemCount <= 0) return {0, 0};
    Size size = viewportSize();
    double offset = controller().offset();
    double top = offset - kCacheExtent;
    double bottom = offset + size.height + kCacheExtent;
    int begin, end;
    if (p.grid) {
      GridGeometry g = geometry();
      double rowExtent = std::max(1.0, g.rowExtent());
      int firstRow = std::max(0, int(std::floor((top - g.padding.top) / rowExtent)));
      int lastRow = std::max(0, int(std::ceil((bottom - g.padding.top) / rowExtent)));
      begin = firstRow * g.columns;
      end = lastRow * g.columns;
    } else {
      double extent = std::max(1.0, p.itemExtent);
      begin = std::max(0, int(std::floor((top - padding_.top) / extent)));
      end = std::max(0, int(std::ceil((bottom - padding_.top) / extent)));
    }
    begin = std::min(begin, p.itemCount);
    end = std::clamp(end, begin, p.itemCount);
    return {begin, end};
  }

  void updateChildren(bool widgetChanged) override {
    const LazyPrimitive& p = lazy();
    padding_ = {};
    if (const Value* pad = p.props.find("padding"); pad && pad->isList()) {
      const auto& l = pad->asList();
      padding_ = {l[0].asDouble(), l[1].asDouble(), l[2].asDouble(), l[3].asDouble()};
    }
    auto [begin, end] = visibleRange();
    if (!widgetChanged && begin == first_ && end == first_ + int(children_.size())) return;
    std::map<int, std::unique_ptr<Element>> old;
    for (std::size_t i = 0; i < children_.size(); ++i)
      old[first_ + int(i)] = std::move(children_[i]);
    for (auto it = old.begin(); it != old.end();) {
      if (it->first >= begin && it->first < end) {
        ++it;
        continue;
      }
      deactivateChild(std::move(it->second));
      it = old.erase(it);
    }
    std::vector<std::unique_ptr<Element>> next;
    for (int index = begin; index < end; ++index) {
      std::unique_ptr<Element> existing;
      if (auto it = old.find(index); it != old.end()) {
        existing = std::move(it->second);
        old.erase(it);
      }
      if (existing && !widgetChanged) {
        next.push_back(std::move(existing));
        continue;
      }
      WidgetPtr item = PrimitiveBuilder("item", Key(index))
                           .prop("index", index)
                           .track()
                           .child(p.builder(*this, index));
      next.push_back(updateChild(std::move(existing), item));
    }
    children_ = std::move(next);
    slots_.assign(children_.size(), nullptr);
    first_ = begin;
    owner().childrenChanged(this);
  }

  void performRebuild() override {
    updateChildren(false);
    refreshProps();
  }

  void offsetChanged() override { markNeedsBuild(); }

  void addOwnProps(render::Props& props) const override {
    ScrollableElement::addOwnProps(props);
    if (lazy().grid) {
      GridGeometry g = geometry();
      props.set("columns", g.columns);
      props.set("tileWidth", g.tileWidth);
      props.set("tileHeight", g.tileHeight);
    }
  }

 private:
  int first_ = 0;
  EdgeInsets padding_;
};

std::unique_ptr<Element> LazyPrimitive::createElement() const {
  return std::make_unique<LazyElement>();
}

}  // namespace

GridGeometry GridGeometry::forWidth(double viewportWidth, const GridArgs& args) {
  GridGeometry g;
  g.mainSpacing = args.mainAxisSpacing;
  g.crossSpacing = args.crossAxisSpacing;
  g.padding = args.padding;
  double width = std::max(0.0, viewportWidth - args.padding.left - args.padding.right);
  // Enough columns that no tile is wider than the maximum.
  g.columns = std::max(1, int(std::ceil((width + args.crossAxisSpacing) /
                                        (args.maxCrossAxisExtent + args.crossAxisSpacing))));
  double usable = std::max(0.0, width - args.crossAxisSpacing * (g.columns - 1));
  g.tileWidth = usable / g.columns;
  g.tileHeight = g.tileWidth / args.childAspectRatio;
  return g;
}

Rect GridGeometry::tileRect(int index) const {
  int row = index / columns;
  int column = index % columns;
  return {padding.left + column * (tileWidth + crossSpacing),
          padding.top + row * (tileHeight + mainSpacing), tileWidth, tileHeight};
}

WidgetPtr ListView(ListArgs args) {
  auto p = std::make_shared<LazyPrimitive>("list", args.key);
  p->controller = args.controller;
  p->builder = std::move(args.itemBuilder);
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

WidgetPtr ListViewSeparated(ListArgs args, IndexedBuilder separatorBuilder) {
  int count = args.itemCount;
  auto builder = std::move(args.itemBuilder);
  args.itemCount = count > 0 ? 2 * count - 1 : 0;
  args.itemBuilder = [builder, separatorBuilder](BuildContext& context, int i) {
    return i % 2 == 0 ? builder(context, i / 2) : separatorBuilder(context, i / 2);
  };
  return ListView(std::move(args));
}

WidgetPtr ListViewOf(Widgets children, EdgeInsets padding, Key key) {
  int count = int(children.size());
  return ListView({.itemCount = count,
                   .itemBuilder = [children = std::move(children)](BuildContext&,
                                                                   int i) { return children[i]; },
                   .padding = padding,
                   .key = std::move(key)});
}

WidgetPtr GridView(GridArgs args) {
  auto p = std::make_shared<LazyPrimitive>("grid", args.key);
  p->controller = args.controller;
  p->builder = args.itemBuilder;
  p->itemCount = args.itemCount;
  p->grid = true;
  p->track = true;
  p->editedProp = "offset";
  p->props.set("itemCount", args.itemCount);
  p->props.set("mainSpacing", args.mainAxisSpacing);
  p->props.set("crossSpacing", args.crossAxisSpacing);
  p->props.set("padding", toValue(args.padding));
  p->gridArgs = std::move(args);
  return p;
}

}  // namespace ui
