// The standard codec on maps of the shapes channels carry (bench/codec_sample.h): 1 MiB in a
// warmed-up process, and 64 kB to 16 MB in a fresh process each time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/codec_sample.h"

namespace {

ui::Value oneMebibyteMap() { return codec_sample::mapOfAtLeast(1u << 20); }

void BM_CodecRoundTripOfOneMebibyteMap(benchmark::State& state) {
  const ui::Value map = oneMebibyteMap();
  const std::size_t size = ui::encodeMessage(map).size();
  for (auto _ : state) {
    ui::Bytes wire = ui::encodeMessage(map);
    benchmark::DoNotOptimize(ui::decodeMessage(wire));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["wire_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CodecRoundTripOfOneMebibyteMap)->Unit(benchmark::kMillisecond);

// The floor the codec is read against: the same bytes copied once each way.
void BM_PlainCopyOfOneMebibyteMapBytes(benchmark::State& state) {
  const ui::Bytes wire = ui::encodeMessage(oneMebibyteMap());
  for (auto _ : state) {
    ui::Bytes there = wire;
    ui::Bytes back = there;
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_PlainCopyOfOneMebibyteMapBytes)->Unit(benchmark::kMillisecond);

void BM_CodecEncodeOfOneMebibyteMap(benchmark::State& state) {
  const ui::Value map = oneMebibyteMap();
  for (auto _ : state) benchmark::DoNotOptimize(ui::encodeMessage(map));
}
BENCHMARK(BM_CodecEncodeOfOneMebibyteMap)->Unit(benchmark::kMillisecond);

void BM_CodecDecodeOfOneMebibyteMap(benchmark::State& state) {
  const ui::Bytes wire = ui::encodeMessage(oneMebibyteMap());
  for (auto _ : state) benchmark::DoNotOptimize(ui::decodeMessage(wire));
}
BENCHMARK(BM_CodecDecodeOfOneMebibyteMap)->Unit(benchmark::kMillisecond);

// Each iteration runs codec_fresh_round_trip, a process of its own that has not yet been through
// a message of that size: the manual time is the mean of its round trips after the first, and
// first_ms the first one, which pays for making the heap's pages; faults counts the page faults
// of each later round trip.
void BM_CodecRoundTripInFreshProcess(benchmark::State& state) {
  const std::string command = CODEC_FRESH_ROUND_TRIP_PATH " " + std::to_string(state.range(0));
  double wireBytes = 0;
  double firstNs = 0;
  double faults = 0;
  for (auto _ : state) {
    std::unique_ptr<FILE, int (*)(FILE*)> child(popen(command.c_str(), "r"), pclose);
    unsigned long long bytes = 0;
    long long first = 0;
    long long rest = 0;
    long faultsPerRoundTrip = 0;
    if (!child || std::fscanf(child.get(), "%llu %lld %lld %ld", &bytes, &first, &rest,
                              &faultsPerRoundTrip) != 4) {
      state.SkipWithError("codec_fresh_round_trip failed");
      break;
    }
    wireBytes = static_cast<double>(bytes);
    firstNs += static_cast<double>(first);
    faults += static_cast<double>(faultsPerRoundTrip);
    state.SetIterationTime(static_cast<double>(rest) * 1e-9);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(wireBytes) * state.iterations());
  state.counters["wire_bytes"] = wireBytes;
  state.counters["first_ms"] = firstNs * 1e-6 / static_cast<double>(state.iterations());
  state.counters["faults"] = faults / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CodecRoundTripInFreshProcess)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 16 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
