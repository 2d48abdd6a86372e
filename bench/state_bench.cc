// State container: one change heard by 10k observers.

#include <benchmark/benchmark.h>

#include <vector>

#include "ui/loop/loop.h"
#include "ui/state/provider.h"
#include "ui/state/provider_container.h"
#include "ui/state/state_provider.h"

namespace {

// Times what one change of an int state costs when many listeners hear it. Both benchmarks take
// the counter's notifier from a container and set a new value in each iteration. In one the
// listeners hear the counter directly; in the other a derived entry stands between the counter and
// each listener, so the loop's microtasks have to be drained as well.
const auto counterProvider = ui::StateProvider<int>([](ui::Ref&) { return 0; });

// The synchronous pass: every listener of the changed value is called.
void BM_NotifyListeners(benchmark::State& state) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  ui::ProviderContainer container;
  long heard = 0;
  std::vector<ui::ProviderSubscription> subscriptions;
  for (int i = 0; i < state.range(0); ++i) {
    // The listeners write to heard by reference, so it is declared before the subscriptions and
    // outlives them.
    subscriptions.push_back(container.listen(
        counterProvider, [&heard](const int*, const int& next) { heard += next; }));
  }
  auto counter = container.read(counterProvider.notifier());
  int value = 0;
  for (auto _ : state) counter->setState(++value);
  benchmark::DoNotOptimize(heard);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NotifyListeners)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Through the flush: 10k listened entries watch the value; each is rebuilt and notifies.
void BM_RebuildWatchingEntries(benchmark::State& state) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  ui::ProviderContainer container;
  long heard = 0;
  std::vector<ui::Provider<int>> watchers;
  std::vector<ui::ProviderSubscription> subscriptions;
  for (int i = 0; i < state.range(0); ++i) {
    watchers.push_back(
        ui::Provider<int>([i](ui::Ref& ref) { return ref.watch(counterProvider) + i; }));
    subscriptions.push_back(container.listen(
        watchers.back(), [&heard](const int*, const int& next) { heard += next; }));
  }
  auto counter = container.read(counterProvider.notifier());
  int value = 0;
  for (auto _ : state) {
    counter->setState(++value);
    // Inside the timed loop, so that rebuilds put off by setState count toward the iteration that
    // caused them.
    loop.drainMicrotasks();
  }
  benchmark::DoNotOptimize(heard);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildWatchingEntries)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
