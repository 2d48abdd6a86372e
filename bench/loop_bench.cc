/*
 * Measures how fast the loop runs timers, once with plain callbacks and once with coroutines
 * waiting on a delay. Each iteration builds a fresh loop on virtual time, fills it and pumps it
 * for one second, so setup and teardown are timed too. The longest waits, 999 ms and 99 ms, fall
 * inside that second.
 */
#include <benchmark/benchmark.h>

#include "ui/loop/loop.h"
#include "ui/loop/time.h"

namespace {

void BM_ScheduleAndFireTimers(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    ui::Loop loop(ui::LoopClock::virtualTime);
    int fired = 0;
    for (int i = 0; i < count; ++i) {
      // With 100,000 timers, 100 share each of the 1,000 due times.
      loop.addTimer(std::chrono::milliseconds(i % 1000), [&fired] { ++fired; });
    }
    loop.pump(std::chrono::seconds(1));
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ScheduleAndFireTimers)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CoroutineDelays(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    ui::Loop loop(ui::LoopClock::virtualTime);
    int done = 0;
    for (int i = 0; i < count; ++i) {
      ui::runToEnd([&done, i]() -> ui::Task<void> {
        co_await ui::delay(std::chrono::milliseconds(i % 100));
        ++done;
      });
    }
    loop.pump(std::chrono::seconds(1));
    benchmark::DoNotOptimize(done);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CoroutineDelays)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
