// Two devices of one account, each in a network namespace of its own joined to the other by a
// veth pair: they find each other on the LAN and sync the folder both ways.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/features/fileserver/netns_sync_network.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using netns_testing::Child;
using netns_testing::exitCodeOf;
using netns_testing::forkIntoNetns;
using netns_testing::inNamespaceOf;

constexpr int kPort = 18080;

template <class T>
T run(ui::Loop& loop, ui::Task<T> task, std::chrono::milliseconds limit = 30s) {
  auto done = ui::start(std::move(task));
  if (!loop.runUntil([&] { return done.isCompleted(); }, limit)) {
    throw std::runtime_error("a step did not end");
  }
  return done.await_resume();
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One device, in the child process: serves its folder, says so, and once both devices serve,
// syncs until the other device's file has arrived. The exit code tells the parent how it went.
int runDevice(const fs::path& base, const std::string& device, const std::string& ownFile,
              const std::string& expectedFile, int toParent, int fromParent) {
  ui::Loop loop(ui::LoopClock::real);
  fs::create_directories(base / "root");
  std::ofstream(base / "root" / ownFile) << "from " << device;
  netns_testing::DeviceController made(base, "");
  auto& controller = made.controller;
  try {
    run(loop, controller.setPort(kPort));
    run(loop, controller.setRoot((base / "root").string()));
    run(loop, controller.setAccount("alice@example.org", "sharedsecret1", device, device, ""));
    run(loop, controller.setRemoteEnabled(true));
    run(loop, controller.start());
    if (!controller.state().running) {
      std::cerr << device << ": " << controller.state().error.value_or("not running") << "\n";
      return 2;
    }
    run(loop, controller.index()->scan());
    char word = 's';
    if (::write(toParent, &word, 1) != 1 || ::read(fromParent, &word, 1) != 1 || word != 'p') {
      return 3;
    }
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    const auto expected = base / "root" / expectedFile;
    while (std::chrono::steady_clock::now() < deadline) {
      run(loop, controller.syncWithDevices({"d1", "d2"}, true), 60s);
      if (fs::exists(expected)) {
        // Stay a little for the other side's last pull.
        loop.runUntil([] { return false; }, 3s);
        auto other = device == "d1" ? "d2" : "d1";
        return contentOf(expected) == std::string("from ") + other ? 0 : 4;
      }
      loop.runUntil([] { return false; }, 1s);
    }
    std::cerr << device << ": " << toString(controller.state().syncInfo.kind) << "\n";
    return 5;
  } catch (const std::exception& e) {
    std::cerr << device << ": " << e.what() << "\n";
    return 6;
  }
}

// A child in a new network namespace, waiting for the parent's word to start.
Child startDevice(const fs::path& base, const std::string& device, const std::string& ownFile,
                  const std::string& expectedFile) {
  return forkIntoNetns([&](int in, int out) {
    char word = 0;
    if (::read(in, &word, 1) != 1 || word != 'g') return 3;
    return runDevice(base, device, ownFile, expectedFile, out, in);
  });
}

TEST(LanSyncAcrossNamespaces, TwoDevicesFindEachOtherAndSyncBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
  auto base = fs::temp_directory_path() / ("lan-sync-" + std::to_string(::getpid()));
  fs::remove_all(base);
  auto one = startDevice(base / "d1", "d1", "one.txt", "two.txt");
  auto two = startDevice(base / "d2", "d2", "two.txt", "one.txt");
  auto stop = [&] {
    for (auto* child : {&one, &two}) netns_testing::kill(*child);
    fs::remove_all(base);
  };
  if (one.pid <= 0 || two.pid <= 0) {
    stop();
    GTEST_SKIP() << "network namespaces unavailable";
  }
  auto pidOf = [](const Child& c) { return std::to_string(c.pid); };
  bool linked = inNamespaceOf(one.pid, "ip link add sdsync1 type veth peer name sdsync2 netns " +
                                           pidOf(two)) &&
                inNamespaceOf(one.pid, "ip addr add 10.77.0.1/24 dev sdsync1") &&
                inNamespaceOf(one.pid, "ip link set sdsync1 up") &&
                inNamespaceOf(one.pid, "ip link set lo up") &&
                inNamespaceOf(two.pid, "ip addr add 10.77.0.2/24 dev sdsync2") &&
                inNamespaceOf(two.pid, "ip link set sdsync2 up") &&
                inNamespaceOf(two.pid, "ip link set lo up");
  if (!linked) {
    stop();
    GTEST_SKIP() << "could not join the namespaces with a veth pair";
  }
  // Both serve before either syncs, so that each finds the other on its first search.
  for (auto* child : {&one, &two}) (void)::write(child->toChild, "g", 1);
  for (auto* child : {&one, &two}) {
    char word = 0;
    (void)::read(child->fromChild, &word, 1);
  }
  for (auto* child : {&one, &two}) (void)::write(child->toChild, "p", 1);
  int first = exitCodeOf(one.pid);
  int second = exitCodeOf(two.pid);
  one.pid = two.pid = -1;
  EXPECT_EQ(first, 0) << "d1 did not get d2's file";
  EXPECT_EQ(second, 0) << "d2 did not get d1's file";
  stop();
}

}  // namespace
}  // namespace app
