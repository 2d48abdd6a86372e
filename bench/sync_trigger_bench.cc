// Two devices of one account in network namespaces of their own, on one LAN and on the relay
// host's stand-in, each serving a copy of gen-tree.py's tree and running as the program runs
// them (folder watch, debounce, wakes through the relay, the periodic pass), on the real clock.
// Taken: the time from a change on the first device until the second holds it, for one file
// and for 100 files changed at once, and the CPU an idle synced slot costs. Figures in
// README.md. Needs root.
//
// Usage: sync_trigger_bench TREE_A TREE_B [IDLE_SECONDS]
//   (two identical copies of the tree, which the run changes; IDLE_SECONDS 240 unless given)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/features/fileserver/netns_sync_network.h"
#include "app/features/fileserver/sync_test_support.h"

using namespace app::sync_testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system time of the process and all its threads, in seconds.
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Writes new contents into the files of the first tree and waits until the second holds all
// of them; the seconds that took, or a negative number after a minute.
double changeAndWait(const fs::path& a, const fs::path& b, const std::vector<std::string>& files,
                     const std::string& mark) {
  auto start = Clock::now();
  for (const auto& file : files) put(a / file, mark + " " + file);
  while (secondsSince(start) < 60) {
    bool all = true;
    for (const auto& file : files) {
      std::error_code error;
      auto wanted = mark + " " + file;
      if (fs::file_size(b / file, error) != wanted.size() || contentOf(b / file) != wanted) {
        all = false;
        break;
      }
    }
    if (all) return secondsSince(start);
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: sync_trigger_bench TREE_A TREE_B [IDLE_SECONDS]\n";
    return 2;
  }
  const fs::path a = fs::absolute(argv[1]);
  const fs::path b = fs::absolute(argv[2]);
  const int idleSeconds = argc > 3 ? std::stoi(argv[3]) : 240;
  const fs::path base =
      fs::temp_directory_path() / ("sync-trigger-bench-" + std::to_string(::getpid()));
  fs::remove_all(base);

  netns_testing::SyncNetwork network;
  auto failed = network.start({base / "d1", a}, {base / "d2", b}, ui::LoopClock::real, 1h);
  if (!failed.empty()) {
    std::cerr << failed << "\n";
    return 1;
  }
  auto& one = network.one();
  auto& two = network.two();
  auto step = [&](netns_testing::Child& device, const char* command, const char* what) {
    auto start = Clock::now();
    auto answer = network.ask(device, command, 1h);
    std::printf("%-40s %.2f s: %s\n", what, secondsSince(start), answer.c_str());
    std::fflush(stdout);
  };
  step(one, "start", "first device serves");
  step(two, "start", "second device serves");
  // The first passes learn the LAN addresses through the relay; the next go over the LAN.
  for (int round = 0; round < 2; ++round) {
    step(one, "pass", "pass of the first device");
    step(two, "pass", "pass of the second device");
  }
  std::this_thread::sleep_for(5s);

  // New contents on every run of the benchmark.
  const std::string mark = std::to_string(::getpid()) + " ";
  for (int run = 1; run <= 3; ++run) {
    auto file = "small/d00" + std::to_string(run) + "/f000.bin";
    std::printf("one changed file, run %d              %.3f s\n", run,
                changeAndWait(a, b, {file}, mark + "one " + std::to_string(run)));
    std::fflush(stdout);
    std::this_thread::sleep_for(5s);
  }
  for (int run = 1; run <= 3; ++run) {
    std::vector<std::string> files;
    for (int i = 0; i < 100; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "small/d1%02d/f%03d.bin", run, i);
      files.push_back(name);
    }
    std::printf("100 changed files, run %d             %.3f s\n", run,
                changeAndWait(a, b, files, mark + "hundred " + std::to_string(run)));
    std::fflush(stdout);
    std::this_thread::sleep_for(5s);
  }

  // Idle: the watches, the relay agents and the periodic passes.
  std::this_thread::sleep_for(20s);
  double before[2] = {cpuSecondsOf(one.pid), cpuSecondsOf(two.pid)};
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  for (int i = 0; i < 2; ++i) {
    double used = cpuSecondsOf(i == 0 ? one.pid : two.pid) - before[i];
    std::printf("idle, device %d, %d s                  %.2f s CPU, %.3f %% of one core\n", i + 1,
                idleSeconds, used, 100.0 * used / idleSeconds);
  }
  std::printf("load average                            %s", contentOf("/proc/loadavg").c_str());
  network.stop();
  fs::remove_all(base);
  return 0;
}
