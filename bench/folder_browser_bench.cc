// The folder browser's reload (listing with links resolved, the hidden filter and the sort)
// and its 3 s poll (the folder signature), over folders of 1,000 to 50,000 entries.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/features/folder_browser/folder_listing.h"

namespace {

namespace fs = std::filesystem;

// One folder per size for the whole run: mixed case names, a tenth hidden, a tenth folders,
// a hundredth links, and the trash.
struct Folders {
  std::map<int, std::string> made;
  ~Folders() {
    for (const auto& [n, dir] : made) fs::remove_all(dir);
  }
};

const std::string& folderOf(int entries) {
  static Folders folders;
  auto& made = folders.made;
  if (auto found = made.find(entries); found != made.end()) return found->second;
  std::string pattern = (fs::temp_directory_path() / "fb-bench-XXXXXX").string();
  std::string dir = ::mkdtemp(pattern.data());
  fs::create_directories(dir + "/Корзина");
  for (int i = 0; i < entries; ++i) {
    std::string name = (i % 3 ? "Photo_" : "report ") + std::to_string(i * 7919 % entries);
    if (i % 10 == 0) {
      fs::create_directories(dir + "/" + name);
    } else if (i % 100 == 1) {
      fs::create_symlink(dir + "/Корзина", dir + "/link " + name);
    } else {
      std::ofstream(dir + "/" + (i % 10 == 2 ? "." : "") + name + ".jpg") << "x";
    }
  }
  return made.emplace(entries, dir).first->second;
}

void BM_Reload(benchmark::State& state) {
  const std::string& dir = folderOf(int(state.range(0)));
  for (auto _ : state) {
    auto listing = app::listFbFolder(dir, false);
    benchmark::DoNotOptimize(listing.entries.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Reload)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An unchanged folder gives the same signature: the poll reloads nothing.
void BM_SignaturePoll(benchmark::State& state) {
  const std::string& dir = folderOf(int(state.range(0)));
  const std::string last = app::folderSignature(dir, false);
  int reloads = 0;
  for (auto _ : state) {
    if (app::folderSignature(dir, false) != last) ++reloads;
  }
  state.counters["reloads"] = reloads;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SignaturePoll)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
