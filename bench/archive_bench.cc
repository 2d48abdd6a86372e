// The archive browser's reading: the listing of a zip of 100,000 entries (goal 0.5 s) and of a
// tar.gz of 1 GB in 50,000 files (goal 5 s on one core), the extraction of that archive's last
// entry (goal 5 s), and the process's peak memory beside them (goal: under 64 MiB whatever the
// size). The files hold random bytes, as photos and videos do. The archives are made once by Python
// in the folder named by ARCHIVE_BENCH_DIR (else a folder in /tmp) and kept for later runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/features/fileserver/viewers/archive_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path benchDir() {
  const char* given = std::getenv("ARCHIVE_BENCH_DIR");
  fs::path dir = given ? given : fs::temp_directory_path() / "skelvan-archive-bench";
  fs::create_directories(dir);
  return dir;
}

const fs::path& archives() {
  static const fs::path dir = [] {
    fs::path d = benchDir();
    if (!fs::exists(d / "big.tar.gz") || !fs::exists(d / "many.zip")) {
      std::string script =
          "import io, os, random, tarfile, zipfile, sys\n"
          "d = sys.argv[1]\n"
          "with zipfile.ZipFile(os.path.join(d, 'many.zip'), 'w') as z:\n"
          "    for i in range(100000): z.writestr('d%03d/f%06d.txt' % (i // 1000, i), b'x')\n"
          "rng = random.Random(1)\n"
          "size = (1 << 30) // 50000\n"
          "with tarfile.open(os.path.join(d, 'big.tar.gz'), 'w:gz', compresslevel=1) as t:\n"
          "    for i in range(50000):\n"
          "        info = tarfile.TarInfo('d%03d/f%06d.bin' % (i // 500, i)); info.size = size\n"
          "        t.addfile(info, io.BytesIO(rng.randbytes(size)))\n";
      std::string command = "python3 -c \"$SCRIPT\" " + d.string();
      setenv("SCRIPT", script.c_str(), 1);
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return d;
  }();
  return dir;
}

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
}

void ListZipOf100000Entries(benchmark::State& state) {
  std::atomic<bool> cancelled{false};
  for (auto _ : state) {
    auto entries = app::readArchiveEntries(archives() / "many.zip", cancelled);
    if (entries.size() != 100000) state.SkipWithError("wrong count");
  }
  reportPeakMemory(state);
}
BENCHMARK(ListZipOf100000Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

void ListTarGzOf1GiB(benchmark::State& state) {
  std::atomic<bool> cancelled{false};
  for (auto _ : state) {
    auto entries = app::readArchiveEntries(archives() / "big.tar.gz", cancelled);
    if (entries.size() != 50000) state.SkipWithError("wrong count");
  }
  reportPeakMemory(state);
}
BENCHMARK(ListTarGzOf1GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void OpenLastEntryOfTarGzOf1GiB(benchmark::State& state) {
  std::atomic<bool> cancelled{false};
  fs::path out = benchDir() / "out";
  fs::create_directories(out);
  app::ArchiveEntry last{.name = "d099/f049999.bin", .index = 49999};
  for (auto _ : state) app::extractArchiveEntry(archives() / "big.tar.gz", last, out, cancelled);
  reportPeakMemory(state);
}
BENCHMARK(OpenLastEntryOfTarGzOf1GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
