// Server modes, their NAT and firewall rules, the network-change monitor, Xray mode and package
// updates, against the real daemon running as root in private mount and network namespaces,
// with real iptables, ip, dpkg, curl and openssl, and stand-ins for the engines, ufw and
// systemd-run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "helper_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr Millis kWait{10000};

// CONFIG= carries the size of the configuration in bytes, and the configuration follows as the
// last part: "{}" gives CONFIG=2, a newline and {}. The networks are passed on unchecked, which
// lets a test send malformed ones.
std::string wgStart(int port, const std::string& lan, const std::string& wgnet,
                    const std::string& allowLan, const std::string& config) {
  return "WGSTART\nPORT=" + std::to_string(port) + "\nLAN=" + lan + "\nWGNET=" + wgnet +
         "\nALLOWLAN=" + allowLan + "\nCONFIG=" + std::to_string(config.size()) + "\n" + config;
}

std::string srvStart(int port, const std::string& config) {
  return "SRVSTART\nPORT=" + std::to_string(port) + "\nCONFIG=" + std::to_string(config.size()) +
         "\n" + config;
}

// A socket bound by the test itself, holding a port.
class HeldPort {
 public:
  // Checks use EXPECT because gtest's fatal ASSERT macros return from the function, which a
  // constructor does not allow.
  HeldPort(int type, int port) : fd_(::socket(AF_INET, type, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // TCP is held on loopback only, UDP on all IPv4 addresses.
    addr.sin_addr.s_addr = htonl(type == SOCK_STREAM ? INADDR_LOOPBACK : INADDR_ANY);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (type == SOCK_STREAM) {
      // A bound TCP socket refuses connections until it listens; for UDP the bind alone takes the
      // port.
      EXPECT_EQ(::listen(fd_, 8), 0);
    }
  }
  ~HeldPort() { ::close(fd_); }

 private:
  int fd_;
};

class HelperRootTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = HelperDaemon::unavailableReason(DaemonMode::System);
    if (!reason.empty()) GTEST_SKIP() << reason;
    // This moves the process into its own network namespace, so it must come before the flushes
    // and the ip_forward write below, which would otherwise change the machine's own settings.
    if (!privateNetworkError().empty()) GTEST_SKIP() << privateNetworkError();
    installServerModeTools();
    // The namespace belongs to the whole test process, so rules from an earlier test would still
    // be here.
    iptables({"-F", "FORWARD"});
    iptables({"-t", "nat", "-F", "POSTROUTING"});
    // Starting from 0 makes a later "1" proof that the daemon switched forwarding on.
    writeFileText("/proc/sys/net/ipv4/ip_forward", "0\n");
    daemon.emplace(DaemonMode::System);
  }

  static std::string iptables(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/sbin/iptables"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    runProgram(argv, &output);
    return output;
  }

  // The rules of a chain, policy and comment lines left out.
  static std::vector<std::string> rules(const std::vector<std::string>& listing) {
    std::istringstream in(iptables(listing));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // Searching from position 0 is a starts-with test: it keeps "-A FORWARD ..." and drops the
      // policy line "-P FORWARD ACCEPT".
      if (line.rfind("-A ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Uses a connection of its own, so it works without a client from the test. No reply gives an
  // empty string.
  std::string logs() {
    HelperClient client(daemon->socketPath());
    return client.request("GETLOGS").value_or("");
  }

  // Engine output reaches the log from a reader thread, so a line may arrive a moment late.
  bool logsContain(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (logs().find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Counts runs over the whole test, across daemon restarts: one start by each of two daemons
  // gives 2.
  size_t starts(const std::string& program) {
    const auto events = daemon->engineEvents(program);
    return std::count_if(events.begin(), events.end(),
                         [](const std::string& line) { return line.rfind("start ", 0) == 0; });
  }

  // Optional because it is filled only after the skip checks in SetUp have passed.
  std::optional<HelperDaemon> daemon;
};

const std::vector<std::string> kWgRules = {
    "-A FORWARD -s 10.66.0.0/24 -d 192.168.77.0/24 -j DROP",
    "-A FORWARD -s 10.66.0.0/24 -j ACCEPT",
    "-A FORWARD -d 10.66.0.0/24 -j ACCEPT",
};
// Traffic from the tunnel network is masqueraded unless it goes to the home network.
const std::vector<std::string> kNatRules = {
    "-A POSTROUTING -s 10.66.0.0/24 ! -d 192.168.77.0/24 -j MASQUERADE"};

TEST_F(HelperRootTest, WireGuardStartPutsTheRulesInPlaceAndStopRemovesThem) {
  daemon->start();
  HelperClient client(daemon->socketPath());
  EXPECT_EQ(client.request(wgStart(51820, "192.168.77.0/24", "10.66.0.0/24", "0",
                                   R"({"note":"standin:udp=51820"})")),
            "OK\n")
      << logs();
  EXPECT_EQ(rules({"-S", "FORWARD"}), kWgRules);
  EXPECT_EQ(rules({"-t", "nat", "-S", "POSTROUTING"}), kNatRules);
  EXPECT_EQ(readFileText("/proc/sys/net/ipv4/ip_forward"), "1\n");
  EXPECT_EQ(client.request("WGSTATUS"), "OK\nrunning");
  // Port, home network, tunnel network and the ALLOWLAN value, one per line and with no final
  // newline. WGSTOP must delete this file.
  EXPECT_EQ(daemon->dataFile("self-server-wg.wanted"), "51820\n192.168.77.0/24\n10.66.0.0/24\n0");
  EXPECT_TRUE(
      logsContain("[wgserver] WireGuard-сервер поднят на UDP 51820, сеть 10.66.0.0/24, "
                  "дом 192.168.77.0/24"));

  EXPECT_EQ(client.request("WGSTOP"), "OK\n");
  EXPECT_TRUE(rules({"-S", "FORWARD"}).empty());
  EXPECT_TRUE(rules({"-t", "nat", "-S", "POSTROUTING"}).empty());
  EXPECT_EQ(client.request("WGSTATUS"), "OK\nstopped");
  EXPECT_FALSE(fs::exists(daemon->dataDir() + "/self-server-wg.wanted"));
  EXPECT_TRUE(logsContain("[wgserver] WireGuard-сервер остановлен"));
}

TEST_F(HelperRootTest, TakenPortsGivePortBusy) {
  daemon->start();
  HelperClient client(daemon->socketPath());
  // Both sockets live until the test ends, so each request finds its port held by another program.
  HeldPort udp(SOCK_DGRAM, 51821);
  HeldPort tcp(SOCK_STREAM, 8443);
  EXPECT_EQ(client.request(wgStart(51821, "", "10.66.0.0/24", "1", "{}")), "ERR\nport_busy");
  EXPECT_EQ(client.request(srvStart(8443, "{}")), "ERR\nport_busy");
  EXPECT_TRUE(logsContain("[wgserver] UDP-порт 51821 занят другой программой"));
  EXPECT_TRUE(logsContain("[selfserver] порт 8443 занят другой программой"));
  EXPECT_TRUE(rules({"-S", "FORWARD"}).empty());
  // The refusal has to leave nothing behind, neither rules nor a written configuration.
  EXPECT_FALSE(fs::exists(daemon->dataDir() + "/self-server-wg.json"));
}

TEST_F(HelperRootTest, NetworksThatAreNotIpv4CidrAreRefused) {
  daemon->start();
  HelperClient client(daemon->socketPath());
  // Each row breaks one network: extra iptables arguments after a valid one, a prefix length above
  // 32, an IPv6 network, and an address with only three parts.
  for (const auto& [lan, wgnet] : std::vector<std::pair<std::string, std::string>>{
           {"192.168.77.0/24 -j ACCEPT", "10.66.0.0/24"},
           {"192.168.77.0/24", "10.66.0.0/33"},
           {"fd00::/64", "10.66.0.0/24"},
           {"192.168.77.0/24", "10.66.0/24"}}) {
    SCOPED_TRACE(lan + " " + wgnet);
    EXPECT_EQ(client.request(wgStart(51822, lan, wgnet, "0", R"({"note":"standin:udp=51822"})")),
              "ERR\nstart_failed");
  }
  EXPECT_TRUE(rules({"-S", "FORWARD"}).empty());
  // The networks must be refused before an engine is launched, not after.
  EXPECT_EQ(starts("sing-box"), 0u);
}

TEST_F(HelperRootTest, DaemonRestartRestoresTheServerAndEndsTheOrphan) {
  daemon->start();
  {
    HelperClient client(daemon->socketPath());
    ASSERT_EQ(client.request(wgStart(51823, "192.168.77.0/24", "10.66.0.0/24", "0",
                                     R"({"note":"standin:udp=51823"})")),
              "OK\n");
  }
  // Read before the restart, since enginePid reports the latest run and would then give the new
  // engine.
  const pid_t orphan = daemon->enginePid("sing-box");
  daemon->terminate();
  // Signal 0 delivers nothing and only tests whether the process exists. The survivor still holds
  // UDP port 51823, which the next daemon has to free.
  EXPECT_EQ(::kill(orphan, 0), 0) << "the server must outlive the daemon";

  daemon->start();
  // No request is sent after the restart: the second start is the daemon's own doing.
  EXPECT_TRUE(waitUntil([&] { return starts("sing-box") == 2; }, kWait));
  HelperClient client(daemon->socketPath());
  EXPECT_TRUE(waitUntil([&] { return client.request("WGSTATUS") == "OK\nrunning"; }, kWait));
  const std::string log = logs();
  EXPECT_NE(log.find("[wgserver] восстановление WireGuard-сервера после старта демона"),
            std::string::npos);
  EXPECT_NE(log.find("[wgserver] порт занят — добиваем осиротевший sing-box"), std::string::npos);
  // A killed process still answers signal 0 until its parent has reaped it, so its end is waited
  // for.
  EXPECT_TRUE(waitUntil([&] { return ::kill(orphan, 0) != 0; }, kWait));
  // The rules left by the first daemon are taken over, not added a second time.
  EXPECT_EQ(rules({"-S", "FORWARD"}), kWgRules);
  EXPECT_EQ(rules({"-t", "nat", "-S", "POSTROUTING"}), kNatRules);
  EXPECT_EQ(client.request("WGSTOP"), "OK\n");
  // A single WGSTOP from the second daemon also clears the rules that the first one added.
  EXPECT_TRUE(rules({"-S", "FORWARD"}).empty());
}

TEST_F(HelperRootTest, DeadProxyServerIsRestartedByItsMonitor) {
  daemon->start();
  HelperClient client(daemon->socketPath());
  ASSERT_EQ(client.request(srvStart(8445, R"({"note":"standin:tcp=8445"})")), "OK\n");
  EXPECT_EQ(daemon->dataFile("self-server.wanted"), "8445");
  // SIGKILL cannot be caught, so the engine ends without any clean-up of its own.
  ASSERT_EQ(::kill(daemon->enginePid("xray"), SIGKILL), 0);
  EXPECT_TRUE(waitUntil([&] { return starts("xray") == 2; }, Millis(15000)));
  // A recorded start does not yet mean that the server is up, so the status is waited for
  // separately.
  EXPECT_TRUE(waitUntil([&] { return client.request("SRVSTATUS") == "OK\nrunning"; }, kWait));
  EXPECT_TRUE(logsContain("[selfserver] процесс умер — перезапуск"));
  EXPECT_TRUE(
      logsContain("[selfserver] xray stand-in running " + daemon->dataDir() + "/self-server.json"));
}

struct UfwCase {
  const char* status;
  const char* calls;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from HelperRootTest.
class HelperUfwTest : public HelperRootTest, public testing::WithParamInterface<UfwCase> {};

TEST_P(HelperUfwTest, PortIsOpenedOnlyWhenUfwIsActive) {
  writeFileText("/run/standin/ufw.status", GetParam().status);
  daemon->start();
  HelperClient client(daemon->socketPath());
  ASSERT_EQ(client.request(srvStart(8444, R"({"note":"standin:tcp=8444"})")), "OK\n");
  EXPECT_EQ(client.request("SRVSTATUS"), "OK\nrunning");
  // The stop comes before the record is read, because the delete call is part of what is expected.
  EXPECT_EQ(client.request("SRVSTOP"), "OK\n");
  EXPECT_EQ(client.request("SRVSTATUS"), "OK\nstopped");
  EXPECT_EQ(readFileText("/run/standin/ufw.calls"), GetParam().calls);
}

// With an inactive ufw the record must stay empty, so the stop must not try to delete a rule that
// was never added.
INSTANTIATE_TEST_SUITE_P(Statuses, HelperUfwTest,
                         testing::Values(UfwCase{"Status: inactive\n", ""},
                                         UfwCase{"Status: active\n\nTo Action From\n",
                                                 "allow 8444/tcp\ndelete allow 8444/tcp\n"}));

TEST_F(HelperRootTest, UplinkChangeRestartsTheTunnelOnce) {
  // A veth end has a carrier only while its peer is up too, so both ends are raised.
  for (const char* link : {"uplinka", "uplinkb"}) {
    const std::string peer = std::string(link) + "p";
    ASSERT_EQ(
        runProgram({"/usr/sbin/ip", "link", "add", link, "type", "veth", "peer", "name", peer}), 0);
    runProgram({"/usr/sbin/ip", "link", "set", link, "up"});
    runProgram({"/usr/sbin/ip", "link", "set", peer, "up"});
  }
  ASSERT_EQ(runProgram({"/usr/sbin/ip", "tuntap", "add", "dev", "tun9", "mode", "tun"}), 0);
  runProgram({"/usr/sbin/ip", "link", "set", "tun9", "up"});
  ASSERT_EQ(runProgram({"/usr/sbin/ip", "route", "replace", "default", "dev", "uplinka"}), 0);

  daemon->start();
  HelperClient client(daemon->socketPath());
  ASSERT_EQ(client.request(startPayload("{}")), "OK\n");
  EXPECT_EQ(client.nextEvent(kWait), "connecting");
  EXPECT_EQ(client.nextEvent(kWait), "connected");
  std::this_thread::sleep_for(Millis(1500));  // the monitor's first reading records the uplink

  // A tunnel device is never an uplink, so this is no change.
  runProgram({"/usr/sbin/ip", "route", "replace", "default", "dev", "tun9"});
  // Two and a half seconds without an event show that the tunnel was left alone.
  EXPECT_FALSE(client.nextEvent(Millis(2500)));
  runProgram({"/usr/sbin/ip", "route", "replace", "default", "dev", "uplinkb"});
  EXPECT_EQ(client.nextEvent(kWait), "disconnected");
  EXPECT_EQ(client.nextEvent(kWait), "connecting");
  EXPECT_EQ(client.nextEvent(kWait), "connected");
  // A second restart would show up here as another "disconnected".
  EXPECT_FALSE(client.nextEvent(Millis(2500)));
  EXPECT_EQ(starts("sing-box"), 2u);
  const std::string log = logs();
  // The message names uplinka as the old interface, so the spell on tun9 was not recorded as an
  // uplink.
  EXPECT_NE(log.find("[helper] нижний интерфейс сменился (uplinka→uplinkb) → реконнект туннеля\n"
                     "[helper] реконнект после смены сети — перезапуск движков"),
            std::string::npos);
}

TEST_F(HelperRootTest, XrayModeIsConnectedOnlyWhenItsSocksPortAccepts) {
  daemon->start();
  HelperClient client(daemon->socketPath());
  const std::string silent = R"({"outbounds": [{"protocol": "vless", "address": "198.51.100.7"}]})";
  ASSERT_EQ(client.request(startPayload(silent, "PORT=18080\nENGINE=xray")), "OK\n");
  EXPECT_EQ(client.nextEvent(kWait), "connecting");
  EXPECT_FALSE(client.nextEvent(Millis(2000)));
  EXPECT_EQ(client.request("STATUS"), "OK\nconnecting");
  const std::string generated = daemon->dataFile("singbox-config.json");
  // The server address from the Xray outbound must turn up in the generated sing-box configuration
  // as a single-host /32 entry.
  EXPECT_NE(generated.find(R"("255.255.255.255/32", "198.51.100.7/32"])"), std::string::npos);
  // UDP port 443 is rejected although the request has no line asking for it.
  EXPECT_NE(generated.find(R"({ "network": "udp", "port": 443, "action": "reject" })"),
            std::string::npos);
  // The Xray configuration is stored exactly as it was sent.
  EXPECT_EQ(daemon->dataFile("xray-config.json"), silent);

  const std::string listening = R"({"note": "standin:tcp=18080"})";
  ASSERT_EQ(client.request(startPayload(listening, "PORT=18080\nENGINE=xray")), "OK\n");
  // A new START while the first is still connecting ends that one first, hence "disconnected"
  // before the new "connecting".
  EXPECT_EQ(client.nextEvent(kWait), "disconnected");
  EXPECT_EQ(client.nextEvent(kWait), "connecting");
  EXPECT_EQ(client.nextEvent(kWait), "connected");
  // The request names no default protocol, which the log shows as "?".
  EXPECT_TRUE(logsContain("[helper] Start: default protocol=?, blockQuic=false"));
}

}  // namespace
