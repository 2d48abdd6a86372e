// What one PIN check costs: the derivation the lock record asks for, on one core. A guess at
// the lock screen or on a copied record costs the same, so this bounds how fast PINs can be
// tried.

#include <benchmark/benchmark.h>

#include "app/features/app_lock/pin_derivation.h"

namespace {

const std::string kSalt = "0123456789abcdef0123456789abcdef";

void BM_PinCheckScrypt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(app::derivePinHash(app::kPinKdf, kSalt, "1234"));
}
BENCHMARK(BM_PinCheckScrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records written before scrypt: one SHA-256.
void BM_PinCheckOldSha256(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(app::derivePinHash(std::nullopt, kSalt, "1234"));
}
BENCHMARK(BM_PinCheckOldSha256)->Unit(benchmark::kMicrosecond);

}  // namespace
