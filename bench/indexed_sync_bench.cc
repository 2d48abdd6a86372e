// Initial indexed sync of a large tree from one file server to an empty second one on the
// loopback, each side in a process of its own, then the time for one changed file to reach
// the other side once a pass runs, and for a renamed folder of 1,000 files. Figures in
// README.md.
//
// Usage: indexed_sync_bench TREE   (TREE made by gen-tree.py, or its "big" folder alone)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/features/fileserver/sync_test_support.h"

using namespace app;
using namespace app::sync_testing;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class T>
T finish(ui::Loop& loop, ui::Task<T> task) {
  auto result = ui::start(std::move(task));
  loop.runUntil([&] { return result.isCompleted(); }, std::chrono::hours(1));
  return result.await_resume();
}

double maxRssMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The peak resident memory so far, from the kernel's own count.
double peakRssMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto s = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// The source device: scans its tree, serves it, and rescans on each "s" from the parent.
[[noreturn]] void serve(const fs::path& tree, const fs::path& base, int control, int report) {
  ui::Loop loop;
  Device source(base, "d1", tree);
  auto start = Clock::now();
  finish(loop, source.index.scan());
  double scan = secondsSince(start);
  finish(loop, source.start());
  std::string hello =
      std::to_string(source.server->boundPort()) + " " + std::to_string(scan) + "\n";
  (void)::write(report, hello.data(), hello.size());
  std::thread reader([&] {
    char command;
    while (::read(control, &command, 1) == 1) {
      loop.post([&] {
        ui::runToEnd([&]() -> ui::Task<void> {
          co_await source.index.scan();
          char done = 'k';
          (void)::write(report, &done, 1);
        });
      });
    }
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  reader.join();
  std::string rss = std::to_string(maxRssMiB(RUSAGE_SELF)) + "\n";
  (void)::write(report, rss.data(), rss.size());
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: indexed_sync_bench TREE\n";
    return 2;
  }
  fs::path tree = fs::absolute(argv[1]);
  fs::path base = fs::temp_directory_path() / ("indexed-sync-bench-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return 1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    serve(tree, base / "source", toChild[0], fromChild[1]);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  std::FILE* fromSource = ::fdopen(fromChild[0], "r");
  int port = 0;
  double sourceScan = 0;
  char hello[128] = {};
  if (!std::fgets(hello, sizeof hello, fromSource) ||
      std::sscanf(hello, "%d %lf", &port, &sourceScan) != 2) {
    return 1;
  }

  ui::Loop loop;
  Device target(base, "d2");
  finish(loop, target.start());
  auto contact = [&]() -> GlobalPeer {
    auto client = std::make_shared<WebDavDavClient>(
        "sync", "pass", WebDavClientOptions{.isSyncClient = true, .slotAddr = "tok/d1"});
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto index = finish(loop, client->fetchIndex(url, {}, {}));
    if (!index) throw std::runtime_error("the source gave no index");
    return GlobalPeer{"d1", std::move(*index), client, url};
  };
  double peakBeforeIndex = peakRssMiB();
  double peakWithIndex = 0;
  Clock::time_point indexIn;
  auto pass = [&] {
    IndexedSyncService service(false, target.index, target.trash, target.hashes);
    std::vector<GlobalPeer> peers{contact()};
    indexIn = Clock::now();
    if (peakWithIndex == 0) peakWithIndex = peakRssMiB();
    return finish(loop, service.syncGlobal(target.root.string(), {}, std::move(peers)));
  };

  double cpuBefore = cpuSeconds(RUSAGE_SELF);
  auto start = Clock::now();
  auto result = pass();
  double initial = secondsSince(start);
  double peakAfterInitial = peakRssMiB();
  double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(target.root)) {
    if (item.is_regular_file() &&
        !target.index.isIgnoredPath(item.path().lexically_relative(target.root).generic_string())) {
      ++files;
      bytes += static_cast<std::int64_t>(item.file_size());
    }
  }

  auto rescanSource = [&] {
    char command = 's';
    (void)::write(toChild[1], &command, 1);
    char done = 0;
    while (done != 'k') done = static_cast<char>(std::fgetc(fromSource));
  };

  // One changed file: the change, the source's scan (its folder watch), one pass here. The
  // arrival is when the new content is in place here, watched from a thread of its own; the
  // pass goes on after it with its housekeeping (trash, old conflict copies, the index file).
  // Only for the whole tree.
  fs::path changed = tree / "small/d000/f000.bin";
  fs::path arrival = target.root / "small/d000/f000.bin";
  double rescan = 0, change = 0, indexFetched = 0;
  std::atomic<double> arrived = 0;
  if (fs::exists(changed)) {
    auto original = contentOf(changed);
    std::string next = "changed " + std::to_string(::getpid());
    std::atomic<bool> watching = true;
    auto changeStart = Clock::now();
    std::thread watcher([&] {
      while (watching) {
        std::error_code ec;
        if (fs::file_size(arrival, ec) == next.size() && contentOf(arrival) == next) {
          arrived = secondsSince(changeStart);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    put(changed, next);
    rescanSource();
    rescan = secondsSince(changeStart);
    pass();
    change = secondsSince(changeStart);
    indexFetched = std::chrono::duration<double>(indexIn - changeStart).count();
    watching = false;
    watcher.join();
    put(changed, original);
  }

  // A folder of 1,000 files, synced, then renamed on the source: from the rename to the end of
  // the pass here, which should copy every file from its local twin and download none.
  fs::path folder = tree / "bench-rename";
  fs::path renamed = tree / "bench-rename-done";
  for (int i = 0; i < 1000; ++i) {
    put(folder / ("f" + std::to_string(i)), std::string(2048, 'a' + i % 26) + std::to_string(i));
  }
  rescanSource();
  pass();
  auto renameStart = Clock::now();
  fs::rename(folder, renamed);
  rescanSource();
  auto renameDownloads = pass().downloaded;
  double rename = secondsSince(renameStart);
  std::int64_t renameArrived = 0;
  for (const auto& item : fs::directory_iterator(target.root / "bench-rename-done")) {
    renameArrived += item.is_regular_file();
  }
  fs::remove_all(renamed);

  ::close(toChild[1]);
  double sourceRss = 0;
  (void)std::fscanf(fromSource, "%lf", &sourceRss);
  int status = 0;
  rusage childUsage{};
  ::wait4(child, &status, 0, &childUsage);
  double sourceCpu = childUsage.ru_utime.tv_sec + childUsage.ru_utime.tv_usec / 1e6 +
                     childUsage.ru_stime.tv_sec + childUsage.ru_stime.tv_usec / 1e6;
  double load[3] = {};
  ::getloadavg(load, 3);

  std::printf("files synced            %lld (downloaded %lld, failed %lld)\n",
              static_cast<long long>(files), static_cast<long long>(result.downloaded),
              static_cast<long long>(result.failed));
  std::printf("bytes synced            %lld\n", static_cast<long long>(bytes));
  std::printf("source initial scan     %.1f s\n", sourceScan);
  std::printf("initial sync            %.1f s, %.0f files/s, %.0f MB/s\n", initial, files / initial,
              bytes / initial / 1e6);
  std::printf("target CPU during sync  %.1f s\n", cpu);
  std::printf("source CPU (whole run)  %.1f s\n", sourceCpu);
  std::printf("max RSS                 target %.0f MiB, source %.0f MiB\n", maxRssMiB(RUSAGE_SELF),
              sourceRss);
  std::printf(
      "target peak RSS          %.0f MiB at start, %.0f MiB with the index received, "
      "%.0f MiB after the initial sync\n",
      peakBeforeIndex, peakWithIndex, peakAfterInitial);
  if (change > 0) {
    std::printf(
        "one changed file        %.2f s to arrive (source rescan done at %.2f s, its index in "
        "at %.2f s), pass ended at %.2f s\n",
        arrived.load(), rescan, indexFetched, change);
  }
  std::printf(
      "renamed folder          %.2f s to the pass's end, %lld of 1000 in place, %lld "
      "downloaded\n",
      rename, static_cast<long long>(renameArrived), static_cast<long long>(renameDownloads));
  std::printf("load average            %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  fs::remove_all(base);
  bool changeArrived = change == 0 || arrived > 0;
  bool renamedHere = renameArrived == 1000 && renameDownloads == 0;
  return changeArrived && renamedHere && result.failed == 0 ? 0 : 1;
}
