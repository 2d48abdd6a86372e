// The standard codec on a 1 MiB map of the shapes channels carry: texts, ints, doubles,
// bools, lists, nested maps and byte blocks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ui/channels/standard_codec.h"

namespace {

ui::Value slot(int n) {
  return ui::Map{{"n", n},
                 {"label", std::string(120, static_cast<char>('a' + n % 26))},
                 {"ratio", n * 0.5},
                 {"vpnOwner", n % 2 == 0},
                 {"targets", ui::List{"vpn", "notes", std::int64_t{1} << 40}},
                 {"icon", ui::Bytes(256, static_cast<std::uint8_t>(n))}};
}

ui::Value oneMebibyteMap() {
  ui::Map map;
  for (int n = 0; ui::encodeMessage(map).size() < (1u << 20); n += 64) {
    for (int i = n; i < n + 64; ++i) map.set("slot-" + std::to_string(i), slot(i));
  }
  return map;
}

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

}  // namespace
