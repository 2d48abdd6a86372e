// The folder index and the content hashes over the standard tree of
// /work/shared/bench-data/gen-tree.py (50,020 files, 1.57 GB), generated beforehand into the
// folder named by SKELVAN_BENCH_TREE, and over trees of 5,000 to 50,000 small files that the
// benchmark makes itself under the system's temporary folder. Files are read from the page
// cache after the first pass.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/fileserver/content_hash.h"
#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "ui/loop/future.h"

namespace app {
namespace {

namespace fs = std::filesystem;

fs::path standardTree() {
  const char* tree = std::getenv("SKELVAN_BENCH_TREE");
  if (!tree || !fs::is_directory(tree)) {
    throw std::runtime_error("set SKELVAN_BENCH_TREE to a folder made by gen-tree.py");
  }
  return tree;
}

fs::path scratch(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("file-store-bench-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

template <class T>
T run(ui::Loop& loop, ui::Task<T> task) {
  auto result = ui::start(std::move(task));
  if (!loop.runUntil([&] { return result.isCompleted(); }, std::chrono::minutes(10))) {
    throw std::runtime_error("did not finish");
  }
  return result.await_resume();
}

struct Store {
  explicit Store(const fs::path& root, const fs::path& support)
      : hashes(support, WorkerPool::shared().offLoop()),
        index("bench", root.string(), options(support)) {}
  FolderIndex::Options options(const fs::path& support) {
    FolderIndex::Options o;
    o.supportDir = support;
    o.hashes = &hashes;
    return o;
  }
  FileHashCache hashes;
  FolderIndex index;
};

std::int64_t treeBytes(const fs::path& root) {
  std::int64_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += std::int64_t(e.file_size());
  }
  return total;
}

// Read calls and bytes of this process so far.
std::pair<std::int64_t, std::int64_t> readsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value, rchar = 0, syscr = 0;
  while (io >> key >> value) {
    if (key == "rchar:") rchar = value;
    if (key == "syscr:") syscr = value;
  }
  return {syscr, rchar};
}

void BM_FirstScanWithHashing(benchmark::State& state) {
  auto tree = standardTree();
  ui::Loop loop;
  for (auto _ : state) {
    Store store(tree, scratch("first"));
    run(loop, store.index.scan());
    state.PauseTiming();
    run(loop, store.index.flush());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * treeBytes(tree));
}
BENCHMARK(BM_FirstScanWithHashing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnchangedRescan(benchmark::State& state) {
  auto tree = standardTree();
  ui::Loop loop;
  Store store(tree, scratch("rescan"));
  run(loop, store.index.scan());
  auto [callsBefore, bytesBefore] = readsSoFar();
  for (auto _ : state) {
    if (run(loop, store.index.scan())) throw std::runtime_error("the tree changed");
  }
  auto [callsAfter, bytesAfter] = readsSoFar();
  state.counters["readCallsPerScan"] = double(callsAfter - callsBefore) / state.iterations();
  state.counters["bytesReadPerScan"] = double(bytesAfter - bytesBefore) / state.iterations();
  state.counters["entries"] = double(store.index.entries().size());
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Heap held by the index of the tree (the hash cache, warmed beforehand, is not counted).
void BM_IndexMemory(benchmark::State& state) {
  auto tree = standardTree();
  ui::Loop loop;
  auto support = scratch("memory");
  FileHashCache hashes(support, WorkerPool::shared().offLoop());
  {
    FolderIndex::Options o;
    o.supportDir = support / "warm";
    o.hashes = &hashes;
    fs::create_directories(*o.supportDir);
    FolderIndex warm("bench", tree.string(), o);
    run(loop, warm.scan());
  }
  double mib = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    auto before = ::mallinfo2().uordblks;
    FolderIndex::Options o;
    o.supportDir = support;
    o.hashes = &hashes;
    auto index = std::make_unique<FolderIndex>("bench", tree.string(), o);
    run(loop, index->scan());
    auto after = ::mallinfo2().uordblks;
    mib = double(after - before) / (1 << 20);
    run(loop, index->flush());
  }
  state.counters["indexMiB"] = mib;
}
BENCHMARK(BM_IndexMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// CPU time of all threads of the process, in seconds.
double processCpuSeconds() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<fs::path> bigFiles() {
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(standardTree() / "big")) files.push_back(e.path());
  return files;
}

// Google Benchmark's own rate counts in powers of 1024; the goals are in GB/s.
void setDecimalRate(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(bytes);
  state.counters["GB/s"] = benchmark::Counter(double(bytes) / 1e9, benchmark::Counter::kIsRate);
}

void BM_HashOneCore(benchmark::State& state) {
  auto files = bigFiles();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (auto& file : files) {
      benchmark::DoNotOptimize(sha256OfFile(file));
      bytes += std::int64_t(fs::file_size(file));
    }
  }
  setDecimalRate(state, bytes);
}
BENCHMARK(BM_HashOneCore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same amount hashed from memory, in the same run: what the machine's SHA-256 gives at
// that moment without the reads.
void BM_HashInMemory(benchmark::State& state) {
  std::string block(64 << 20, '\0');
  std::mt19937_64 random(7);
  for (auto& c : block) c = char(random());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      benchmark::DoNotOptimize(sha256Hex(block));
      bytes += std::int64_t(block.size());
    }
  }
  setDecimalRate(state, bytes);
}
BENCHMARK(BM_HashInMemory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The cache's own path for large files: every big file asked for at once, hashed on the
// shared pool (a thread per core) and handed back to the loop.
void BM_HashOnWorkers(benchmark::State& state) {
  auto files = bigFiles();
  ui::Loop loop;
  std::int64_t bytes = 0;
  double cpu = 0;
  auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    FileHashCache cache(scratch("workers"), WorkerPool::shared().offLoop());
    std::vector<ui::Future<std::optional<std::string>>> hashes;
    auto cpuBefore = processCpuSeconds();
    state.ResumeTiming();
    for (auto& file : files) hashes.push_back(ui::start(cache.hashOf(file.string())));
    loop.runUntil([&] {
      for (auto& h : hashes) {
        if (!h.isCompleted()) return false;
      }
      return true;
    });
    cpu += processCpuSeconds() - cpuBefore;
    for (auto& file : files) bytes += std::int64_t(fs::file_size(file));
  }
  setDecimalRate(state, bytes);
  // Cores actually had under the machine's load, and the rate per core-second.
  state.counters["threads"] = double(std::thread::hardware_concurrency());
  state.counters["coresUsed"] =
      cpu / std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  state.counters["bytesPerCoreSecond"] = double(bytes) / cpu;
}
BENCHMARK(BM_HashOnWorkers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Cost per file as the tree grows: small files of 1 to 8 KiB, 100 to a folder.
fs::path smallTree(int files) {
  auto root = fs::temp_directory_path() / ("file-store-bench-small-" + std::to_string(files));
  if (fs::exists(root / ".complete")) return root;
  fs::remove_all(root);
  std::mt19937 rng(files);
  std::string content(8192, '\0');
  for (auto& c : content) c = char(rng());
  for (int i = 0; i < files; ++i) {
    auto dir = root / ("d" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
        .write(content.data(), 1024 + rng() % 7169);
  }
  std::ofstream(root / ".complete");
  return root;
}

void BM_FirstScanPerFile(benchmark::State& state) {
  auto root = smallTree(int(state.range(0)));
  ui::Loop loop;
  for (auto _ : state) {
    Store store(root, scratch("grow"));
    run(loop, store.index.scan());
    state.PauseTiming();
    run(loop, store.index.flush());
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstScanPerFile)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace app
