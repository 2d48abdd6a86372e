// The accept loop at its limits: descriptors run out, more clients than it takes at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "accept_loop.h"
#include "helper_harness.h"

namespace {

namespace fs = std::filesystem;

// Descriptors inherited from whoever runs the test may lie above the limit: only the numbers
// below it can be taken.
int descriptorsBelow(pid_t pid, int limit) {
  int count = 0;
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    if (std::stoi(it->path().filename().string()) < limit) ++count;
  }
  return count;
}

// The soft and the hard limit of open files.
std::pair<std::string, std::string> descriptorLimits(pid_t pid) {
  std::istringstream lines(readFileText("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::pair<std::string, std::string> limits;
    fields >> limits.first >> limits.second;
    return limits;
  }
  return {};
}

// User and system time of all the process's threads, in clock ticks.
long cpuTicks(pid_t pid) {
  const std::string stat = readFileText("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command name, which may hold blanks: state first, utime 12th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

using Clients = std::vector<std::unique_ptr<HelperClient>>;

TEST(HelperLimitsTest, OutOfDescriptorsPausesAcceptingAndKeepsServing) {
  constexpr int kLimit = 40;
  constexpr int kWaiting = 3;
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.setDescriptorLimit(kLimit, kLimit);
  daemon.start();
  HelperClient first(daemon.socketPath());
  ASSERT_EQ(first.request("STATUS"), "OK\ndisconnected");
  const int left = kLimit - descriptorsBelow(daemon.pid(), kLimit);
  ASSERT_GT(left, 0);

  // One client per free descriptor, and a few more that the backlog holds.
  Clients clients;
  for (int i = 0; i < left + kWaiting; ++i) {
    clients.push_back(std::make_unique<HelperClient>(daemon.socketPath()));
  }
  ASSERT_TRUE(
      waitUntil([&] { return descriptorsBelow(daemon.pid(), kLimit) == kLimit; }, Millis(10000)));

  // An accept loop that retried at once would burn a core meanwhile.
  const long before = cpuTicks(daemon.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = cpuTicks(daemon.pid()) - before;
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 5) << "clock ticks used in one second";

  EXPECT_EQ(first.request("STATUS"), "OK\ndisconnected");
  for (int i = 0; i < kWaiting; ++i) clients[i]->close();
  EXPECT_EQ(clients.back()->request("STATUS"), "OK\ndisconnected");
  EXPECT_NE(first.request("GETLOGS").value_or("").find(
                "[helper] out of file descriptors: accepting paused"),
            std::string::npos);
}

TEST(HelperLimitsTest, ClientsBeyondTheCapAreRefusedWithALogLine) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.start();
  Clients clients;
  for (int i = 0; i < kMaxClients; ++i) {
    clients.push_back(std::make_unique<HelperClient>(daemon.socketPath()));
    ASSERT_EQ(clients.back()->request("STATUS"), "OK\ndisconnected") << "client " << i;
  }
  HelperClient refused(daemon.socketPath());
  EXPECT_TRUE(refused.closedWithoutReply(Millis(5000)));
  EXPECT_NE(clients.front()->request("GETLOGS").value_or("").find(
                "[helper] too many clients (" + std::to_string(kMaxClients) +
                " connected): new connections refused"),
            std::string::npos);

  // Room again once a client has left and its thread has ended.
  clients.back()->close();
  std::unique_ptr<HelperClient> later;
  EXPECT_TRUE(waitUntil(
      [&] {
        later = std::make_unique<HelperClient>(daemon.socketPath());
        return later->request("STATUS", Millis(2000)) == "OK\ndisconnected";
      },
      Millis(10000)));
}

TEST(HelperLimitsTest, SoftDescriptorLimitIsRaisedToTheHardOne) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.setDescriptorLimit(64, 512);
  daemon.start();
  const auto [soft, hard] = descriptorLimits(daemon.pid());
  EXPECT_EQ(soft, "512");
  EXPECT_EQ(hard, "512");
}

}  // namespace
