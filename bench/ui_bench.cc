// Rebuild and render-tree diff costs of the widget layer: lazy lists scrolled by one page, a
// 500-widget screen after one state change, and thousands of elements dirty at once.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/render/mirror.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace {

// Applies every update to a mirror, as a renderer would, and keeps the last one's size.
class MirrorTarget : public ui::RenderTarget {
 public:
  void apply(ui::render::Update update) override {
    mirror.apply(update);
    touched = update.touched();
  }
  void exitApp() override {}
  ui::render::Mirror mirror;
  std::size_t touched = 0;
};

void BM_LazyListScrollPage(benchmark::State& state) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  MirrorTarget target;
  ui::View view(target, loop);
  view.runApp(ui::ListView({.itemCount = 5000, .itemBuilder = [](ui::BuildContext&, int i) {
                              return ui::Text("Row " + std::to_string(i));
                            }}));
  loop.pump();
  ui::render::NodeId list = 0;
  for (const auto& [id, node] : target.mirror.nodes()) {
    if (node.kind == "list") list = id;
  }
  double page = view.window().size.height;
  double offset = 0;
  std::size_t touched = 0;
  for (auto _ : state) {
    offset = offset + page > 5000 * 56 - page ? 0 : offset + page;
    view.handleInput({list, ui::EventKind::scrolled, {}, {}, {}, offset});
    loop.pump();
    touched += target.touched;
  }
  state.counters["nodes_touched"] =
      benchmark::Counter(double(touched), benchmark::Counter::kAvgIterations);
  state.counters["tree_nodes"] = double(target.mirror.size());
}
BENCHMARK(BM_LazyListScrollPage)->Unit(benchmark::kMicrosecond);

// 100 rows of 5 texts; one of them shows a counter held by the screen's state.
class Screen : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ScreenState : public ui::State<Screen> {
 public:
  ui::WidgetPtr build(ui::BuildContext&) override {
    ui::Widgets rows;
    for (int r = 0; r < 100; ++r) {
      ui::Widgets cells;
      for (int c = 0; c < 5; ++c) {
        cells.push_back(ui::Text(r == 50 && c == 2 ? "count " + std::to_string(count)
                                                   : "cell " + std::to_string(r * 5 + c)));
      }
      rows.push_back(ui::Row(std::move(cells)));
    }
    return ui::Column(std::move(rows));
  }
  int count = 0;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

void BM_ScreenOneStateChange(benchmark::State& state) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  MirrorTarget target;
  ui::View view(target, loop);
  view.runApp(ui::make<Screen>());
  loop.pump();
  ScreenState* screen = nullptr;
  view.rootElement()->visitChildren([&](ui::Element& e) {
    std::function<void(ui::Element&)> find = [&](ui::Element& x) {
      if (auto* s = dynamic_cast<ui::StatefulElement*>(&x))
        screen = dynamic_cast<ScreenState*>(&s->state());
      if (!screen) x.visitChildren(find);
    };
    find(e);
  });
  std::size_t touched = 0;
  for (auto _ : state) {
    screen->setState([&] { ++screen->count; });
    loop.pump();
    touched += target.touched;
  }
  state.counters["nodes_touched"] =
      benchmark::Counter(double(touched), benchmark::Counter::kAvgIterations);
  state.counters["tree_nodes"] = double(target.mirror.size());
}
BENCHMARK(BM_ScreenOneStateChange)->Unit(benchmark::kMicrosecond);

// A tile that shows a number its state holds; every tile is made dirty at once, as a theme or
// language change does.
class Tile : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class TileState : public ui::State<Tile> {
 public:
  ui::WidgetPtr build(ui::BuildContext&) override {
    return ui::Text("tile " + std::to_string(count));
  }
  int count = 0;
};

std::unique_ptr<ui::StateBase> Tile::createState() const { return std::make_unique<TileState>(); }

// N dirty tiles in nested columns of ten (so at several depths), marked deepest last.
void BM_RebuildDirtyElements(benchmark::State& state) {
  const int count = int(state.range(0));
  ui::Loop loop(ui::LoopClock::virtualTime);
  MirrorTarget target;
  ui::View view(target, loop);
  std::function<ui::WidgetPtr(int)> group = [&](int size) -> ui::WidgetPtr {
    ui::Widgets children;
    if (size <= 10) {
      for (int i = 0; i < size; ++i) children.push_back(ui::make<Tile>());
    } else {
      int part = (size + 9) / 10;
      for (int at = 0; at < size; at += part) children.push_back(group(std::min(part, size - at)));
    }
    return ui::Column(std::move(children));
  };
  view.runApp(group(count));
  loop.pump();
  std::vector<TileState*> tiles;
  std::function<void(ui::Element&)> find = [&](ui::Element& e) {
    if (auto* s = dynamic_cast<ui::StatefulElement*>(&e)) {
      if (auto* tile = dynamic_cast<TileState*>(&s->state())) tiles.push_back(tile);
    }
    e.visitChildren(find);
  };
  find(*view.rootElement());
  for (auto _ : state) {
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
      TileState* tile = *it;
      tile->setState([tile] { ++tile->count; });
    }
    loop.pump();
  }
  state.counters["touched"] = double(target.touched);
  state.SetComplexityN(count);
}
BENCHMARK(BM_RebuildDirtyElements)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// One page down a 100,000-row list of rows 20, 56 and 120 px high: the rebuild, the update,
// and the rectangles the renderer reports back, which correct the core's estimates.
void BM_MixedListScrollPage(benchmark::State& state) {
  constexpr int kRows = 100000;
  constexpr double kHeights[] = {20, 56, 120};
  ui::Loop loop(ui::LoopClock::virtualTime);
  MirrorTarget target;
  ui::View view(target, loop);
  view.runApp(ui::ListView({.itemCount = kRows, .itemBuilder = [&](ui::BuildContext&, int i) {
                              return ui::SizedBox({}, kHeights[i % 3],
                                                  ui::Text("Row " + std::to_string(i)));
                            }}));
  loop.pump();
  ui::render::NodeId list = 0;
  for (const auto& [id, node] : target.mirror.nodes()) {
    if (node.kind == "list") list = id;
  }
  // What a renderer reports after laying out the rows one after the other.
  auto layOut = [&] {
    const auto& node = target.mirror.at(list);
    auto heightOf = [&](ui::render::NodeId item) {
      return kHeights[target.mirror.at(item).props.getInt("index") % 3];
    };
    double y = node.props.getDouble("anchorOffset") - node.props.getDouble("offset");
    for (ui::render::NodeId item : node.children) {
      if (target.mirror.at(item).props.getInt("index") == node.props.getInt("anchorIndex")) break;
      y -= heightOf(item);
    }
    ui::report::Rects rects;
    for (ui::render::NodeId item : node.children) {
      rects.rects.emplace_back(item, ui::Rect{0, y, 800, heightOf(item)});
      y += heightOf(item);
    }
    view.handleReport(rects);
    loop.pump();
  };
  layOut();
  double page = view.window().size.height;
  double offset = 0;
  std::size_t touched = 0;
  for (auto _ : state) {
    offset = offset + page > 60 * kRows ? 0 : offset + page;
    view.handleInput({list, ui::EventKind::scrolled, {}, {}, {}, offset});
    loop.pump();
    touched += target.touched;
    layOut();
  }
  state.counters["nodes_touched"] =
      benchmark::Counter(double(touched), benchmark::Counter::kAvgIterations);
  state.counters["tree_nodes"] = double(target.mirror.size());
}
BENCHMARK(BM_MixedListScrollPage)->Unit(benchmark::kMicrosecond);

}  // namespace
