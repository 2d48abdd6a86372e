// The own servers' port mapping against miniupnpd as the home router: the router runs in a
// network namespace of its own, joined to the test's private namespace by a veth pair, and
// the test finds it by SSDP over that link only.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/features/myserver/my_server_fixture.h"
#include "helper_harness.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRouterLan = "10.77.0.1";
constexpr const char* kOwnLan = "10.77.0.2";
constexpr const char* kRouterWan = "11.22.33.44";

// A process that only holds a network namespace of its own; ends with the test.
pid_t spawnEmptyNamespace() {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char ok = ::unshare(CLONE_NEWNET) == 0 ? '1' : '0';
    (void)::write(ready[1], &ok, 1);
    while (true) ::pause();
  }
  char ok = '0';
  ::close(ready[1]);
  (void)::read(ready[0], &ok, 1);
  ::close(ready[0]);
  return ok == '1' ? pid : -1;
}

class UpnpRouterTest : public testing::MyServerFixture {
 protected:
  void SetUp() override {
    // Root, private mount and network namespaces, or a skip that says why not.
    if (!privateNetworkError().empty()) GTEST_SKIP() << privateNetworkError();
    router_ = spawnEmptyNamespace();
    if (router_ < 0) GTEST_SKIP() << "no network namespace for the router";
    const std::string pid = std::to_string(router_);
    ip({"link", "add", "lan0", "type", "veth", "peer", "name", "rlan0", "netns", pid});
    ip({"addr", "add", std::string(kOwnLan) + "/24", "dev", "lan0"});
    ip({"link", "set", "lan0", "up"});
    inRouter({"/usr/sbin/ip", "link", "set", "lo", "up"});
    inRouter({"/usr/sbin/ip", "addr", "add", std::string(kRouterLan) + "/24", "dev", "rlan0"});
    inRouter({"/usr/sbin/ip", "link", "set", "rlan0", "up"});
    inRouter({"/usr/sbin/ip", "link", "add", "wan0", "type", "veth", "peer", "name", "wan1"});
    inRouter({"/usr/sbin/ip", "addr", "add", std::string(kRouterWan) + "/24", "dev", "wan0"});
    inRouter({"/usr/sbin/ip", "link", "set", "wan0", "up"});
    inRouter({"/usr/sbin/ip", "link", "set", "wan1", "up"});
    // The chains the router's rules go into, as its own set-up script makes them.
    for (std::vector<std::string> rule : std::vector<std::vector<std::string>>{
             {"-t", "nat", "-N", "MINIUPNPD"},
             {"-t", "nat", "-A", "PREROUTING", "-i", "wan0", "-j", "MINIUPNPD"},
             {"-t", "nat", "-N", "MINIUPNPD-POSTROUTING"},
             {"-t", "nat", "-A", "POSTROUTING", "-o", "wan0", "-j", "MINIUPNPD-POSTROUTING"},
             {"-t", "filter", "-N", "MINIUPNPD"},
             {"-t", "filter", "-A", "FORWARD", "-i", "wan0", "!", "-o", "wan0", "-j",
              "MINIUPNPD"}}) {
      rule.insert(rule.begin(), "/usr/sbin/iptables-legacy");
      inRouter(rule);
    }
    // Ports below 1024 are refused, as many routers do.
    std::ofstream(dir() / "miniupnpd.conf")
        << "ext_ifname=wan0\nlistening_ip=rlan0\nport=5555\nenable_natpmp=no\n"
           "enable_upnp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
           "uuid=3ddcd1d3-2380-45f5-b069-4f6ca8e0c2a0\n"
           "lease_file="
        << leaseFile() << "\nallow 1024-65535 10.77.0.0/24 1024-65535\n"
        << "deny 0-65535 0.0.0.0/0 0-65535\n";
    startRouter();

    // The real router side; the echo services are never asked.
    auto overrides = vpnSideOverrides();
    overrides.push_back(externalIpEchoServicesProvider.overrideWithValue({}));
    container_ = std::make_unique<ui::ProviderContainer>(std::move(overrides));
    daemonStarts("startSelfServer");
    daemonStarts("startSelfServerWg");
  }

  void TearDown() override {
    stopRouter();
    if (router_ > 0) {
      ::kill(router_, SIGKILL);
      ::waitpid(router_, nullptr, 0);
    }
  }

  static void ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/sbin/ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    ASSERT_EQ(runProgram(argv, &output), 0) << output;
  }

  std::string inRouter(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(router_), "-n"});
    std::string output;
    EXPECT_EQ(runProgram(argv, &output), 0) << output;
    return output;
  }

  std::string leaseFile() const { return (dir() / "leases").string(); }

  void startRouter() {
    const std::string log = (dir() / "miniupnpd.log").string();
    const std::string conf = (dir() / "miniupnpd.conf").string();
    const std::string pid = std::to_string(router_);
    miniupnpd_ = ::fork();
    if (miniupnpd_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::execl("/usr/bin/nsenter", "nsenter", "-t", pid.c_str(), "-n", "/usr/sbin/miniupnpd", "-d",
              "-f", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(
        waitUntil([&] { return readFileText(log).find("HTTP listening") != std::string::npos; },
                  Millis(5000)))
        << readFileText(log);
  }

  void stopRouter() {
    if (miniupnpd_ <= 0) return;
    ::kill(miniupnpd_, SIGTERM);
    ::waitpid(miniupnpd_, nullptr, 0);
    miniupnpd_ = -1;
  }

  // Real answers, virtual waits: lets the router's packets in, then moves the clock on.
  template <class T>
  T drive(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    for (int i = 0; i < 400 && !result.isCompleted(); ++i) {
      loop_.runUntil([&] { return result.isCompleted(); }, 20ms);
      loop_.pump(250ms);
    }
    EXPECT_TRUE(result.isCompleted());
    return result.await_resume();
  }

  std::vector<std::string> forwardRules() {
    std::vector<std::string> rules;
    std::istringstream in(inRouter({"/usr/sbin/iptables-legacy", "-S", "MINIUPNPD"}));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("-A ")) rules.push_back(line);
    }
    return rules;
  }
  std::string leases() { return readFileText(leaseFile()); }

  pid_t router_ = -1;
  pid_t miniupnpd_ = -1;
};

TEST_F(UpnpRouterTest, MappingsAreInTheRoutersRulesWithTheirDescriptionsUntilTheStop) {
  drive(wg().start());
  const SelfServerWgState state = wgState();
  EXPECT_EQ(state.run, SelfServerRunState::running);
  EXPECT_EQ(state.upnp,
            (UpnpResult{.ok = true, .externalIp = kRouterWan, .gatewayHost = kRouterLan}));
  EXPECT_EQ(state.externalHost, kRouterWan);
  EXPECT_EQ(drive(wg().routeHint()),
            (std::optional(std::pair<std::string, std::string>("10.66.0.0/24", kOwnLan))));
  drive(proxy().updateParams({.port = 8443}));
  drive(proxy().start());
  EXPECT_TRUE(proxyState().upnp.ok);
  EXPECT_THAT(
      forwardRules(),
      ::testing::ElementsAre("-A MINIUPNPD -d 10.77.0.2/32 -p udp -m udp --dport 51820 -j ACCEPT",
                             "-A MINIUPNPD -d 10.77.0.2/32 -p tcp -m tcp --dport 8443 -j ACCEPT"));
  EXPECT_THAT(leases(), ::testing::MatchesRegex(
                            "UDP:51820:10\\.77\\.0\\.2:51820:[0-9]+:Orvandel Connect WireGuard\n"
                            "TCP:8443:10\\.77\\.0\\.2:8443:[0-9]+:Orvandel Connect\n"));

  drive(proxy().stop(true));
  drive(wg().stop());
  // The removal runs on after the stop returns; it ends by forgetting the mapped port.
  EXPECT_TRUE(
      loop_.runUntil([&] { return !store().containsKey(selfserverkeys::kWgMappedPort); }, 5s));
  finish(store().setBool("test.removal_written", true));
  EXPECT_EQ(leases(), "");
  EXPECT_TRUE(forwardRules().empty());
}

TEST_F(UpnpRouterTest, RefusalsAndAGoneRouterBecomeTheResultTexts) {
  drive(proxy().start());
  EXPECT_EQ(proxyState().run, SelfServerRunState::running);
  EXPECT_EQ(proxyState().upnp, (UpnpResult{.ok = false,
                                           .externalIp = kRouterWan,
                                           .gatewayHost = kRouterLan,
                                           .error = kUpnpMappingRefused}))
      << "port 443 is below what the router allows";
  EXPECT_TRUE(forwardRules().empty());

  stopRouter();
  drive(proxy().recheck());
  EXPECT_EQ(proxyState().upnp,
            (UpnpResult{.ok = false, .gatewayHost = kRouterLan, .error = kUpnpMappingRefused}));
  EXPECT_EQ(proxyState().externalHost, kRouterWan) << "the last address found stays";
  drive(wg().start());
  EXPECT_EQ(wgState().upnp, (UpnpResult{.ok = false, .error = kUpnpNoGateway}));
  EXPECT_EQ(wgState().run, SelfServerRunState::running);
}

}  // namespace
}  // namespace app
