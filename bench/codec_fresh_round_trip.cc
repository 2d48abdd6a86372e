// Codec round trips in the process's first moments, as a program meets them: builds a map of
// at least argv[1] wire bytes, then times its first round trip and the mean of the next ten.
// Prints "<wire bytes> <first ns> <mean of the rest ns> <page faults per round trip of the
// rest>". Run by codec_bench.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/codec_sample.h"

namespace {

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const ui::Value map = codec_sample::mapOfAtLeast(std::strtoull(argv[1], nullptr, 10));
  constexpr int kRest = 10;
  std::size_t wireBytes = 0;
  long long first = 0;
  long long rest = 0;
  long faultsBefore = 0;
  for (int i = 0; i <= kRest; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const ui::Bytes wire = ui::encodeMessage(map);
    const ui::Value back = ui::decodeMessage(wire);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (back.asMap().size() != map.asMap().size()) return 1;
    wireBytes = wire.size();
    (i == 0 ? first : rest) += ns;
    if (i == 0) faultsBefore = minorFaults();
  }
  std::printf("%zu %lld %lld %ld\n", wireBytes, first, rest / kRest,
              (minorFaults() - faultsBefore) / kRest);
  return 0;
}
