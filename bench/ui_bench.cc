// Rebuild and render-tree diff costs of the widget layer: a 5,000-row lazy list scrolled by one
// page, and a 500-widget screen after one state change.

#include <benchmark/benchmark.h>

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

}  // namespace
