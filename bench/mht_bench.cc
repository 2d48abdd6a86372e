// Reading a 40 MB web archive of 300 pictures: time, and the heap it takes at its peak beside
// the archive's own size (goal: 0.3 s, under three times the archive).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "app/core/util/file_kinds.h"
#include "app/core/util/mht_builder.h"

namespace {

std::atomic<std::size_t> live{0}, peak{0};

}  // namespace

// Every C++ allocation of the program is counted, with its size in front of it.
void* operator new(std::size_t size) {
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  std::size_t now = live += size;
  for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  live -= *block;
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::string archiveOf300Pictures() {
  std::string html = "<html><body>";
  std::vector<app::MhtPart> pictures;
  for (int i = 0; i < 300; ++i) {
    std::string address = "https://example.org/pictures/" + std::to_string(i) + ".jpg";
    html += "<p>Picture " + std::to_string(i) + "</p><img src=\"" + address + "\">";
    std::string bytes(96 * 1024, '\0');
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + i) >> 3);
    pictures.push_back({address, "image/jpeg", std::move(bytes)});
  }
  html += "</body></html>";
  return app::writeMht(html, "https://example.org/", pictures);
}

void BM_ExtractHtmlFromMhtOf300Pictures(benchmark::State& state) {
  const std::string archive = archiveOf300Pictures();
  std::size_t worst = 0;
  for (auto _ : state) {
    std::size_t before = live;
    peak = before;
    std::string html = app::extractHtmlFromMht(archive);
    benchmark::DoNotOptimize(html.data());
    worst = std::max(worst, peak - before);
  }
  state.counters["archive_MB"] = double(archive.size()) / 1e6;
  state.counters["peak_heap_x_archive"] = double(worst) / double(archive.size());
}
BENCHMARK(BM_ExtractHtmlFromMhtOf300Pictures)->Unit(benchmark::kMillisecond);

}  // namespace
