// One page down a 100,000-row list of rows 20, 56 and 120 px high, core and GTK renderer
// together on one thread: the rebuild, the update applied to the GTK widgets, GTK's layout,
// the rectangles reported back and the core's corrections. Needs a display
// (scripts/with-session build/rel/bench/list_render_bench).

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>

#include "ui/gtk/inline_host.h"
#include "ui/gtk/layout_pass.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/text.h"

namespace {

void BM_MixedListScrollPageRendered(benchmark::State& state) {
  constexpr int kRows = 100000;
  constexpr double kHeights[] = {20, 56, 120};
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* bin = gtk_event_box_new();
  gtk_widget_set_size_request(bin, 800, 600);
  gtk_container_add(GTK_CONTAINER(window), bin);
  auto host = std::make_unique<ui::gtk::InlineHost>(bin);
  gtk_widget_show_all(window);
  ui::ScrollController scroll;
  host->view().runApp(ui::ListView({.itemCount = kRows,
                                    .itemBuilder =
                                        [&](ui::BuildContext&, int i) {
                                          return ui::SizedBox({}, kHeights[i % 3],
                                                              ui::Text("Row " + std::to_string(i)));
                                        },
                                    .controller = &scroll}));
  host->settle();
  std::uint64_t measured = ui::gtk::measurementsMade();
  for (auto _ : state) {
    double next = scroll.offset() + 600;
    scroll.jumpTo(next > 60.0 * kRows ? 0 : next);
    host->settle();
  }
  state.counters["measured_per_page"] = benchmark::Counter(
      double(ui::gtk::measurementsMade() - measured), benchmark::Counter::kAvgIterations);
  host.reset();
  gtk_widget_destroy(window);
}
BENCHMARK(BM_MixedListScrollPageRendered)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
