/*
 * Builds a home router on one machine, so that port forwarding can be tested against a real
 * miniupnpd. A child process holds a network namespace that plays the router, joined to the test's
 * own by a veth pair as the LAN; the WAN pair lies wholly inside it. Set-up must come first, since
 * everything else enters the namespace through that child's pid. The daemon can then be stopped
 * and started again while the namespace, its rules and the lease file stay. Tests read the outcome
 * from the firewall chain and the lease file.
 */
#include "miniupnpd_router.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "helper_harness.h"

namespace {

// A process that only holds a network namespace of its own; ends with the test.
pid_t spawnEmptyNamespace() {
  // The child reports through the pipe once it has tried to unshare. Without this wait the caller
  // could enter the child's namespace while it is still the test's own.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char ok = ::unshare(CLONE_NEWNET) == 0 ? '1' : '0';
    (void)::write(ready[1], &ok, 1);
    while (true) ::pause();
  }
  // Stays '0' if the child dies or fork fails: the read then meets the end of the pipe, and the
  // result is -1.
  char ok = '0';
  ::close(ready[1]);
  (void)::read(ready[0], &ok, 1);
  ::close(ready[0]);
  return ok == '1' ? pid : -1;
}

// Works in the test's own namespace; inRouter does the same on the router's side.
void ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/sbin/ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  EXPECT_EQ(runProgram(argv, &output), 0) << output;
}

}  // namespace

MiniupnpdRouter::MiniupnpdRouter(std::filesystem::path dir, std::string ports)
    : dir_(std::move(dir)), ports_(std::move(ports)) {}

MiniupnpdRouter::~MiniupnpdRouter() {
  // The daemon lives in the namespace, so it goes before the process that holds it.
  stop();
  if (namespace_ > 0) {
    // At once: the kernel takes the pair down with the namespace only later, when the next
    // router may already want the name.
    std::string ignored;
    runProgram({"/usr/sbin/ip", "link", "del", "lan0"}, &ignored);
    ::kill(namespace_, SIGKILL);
    ::waitpid(namespace_, nullptr, 0);
  }
}

// Returns the reason when no namespace can be made, else an empty string. Failures of single
// commands are reported as test failures instead.
std::string MiniupnpdRouter::setUp() {
  namespace_ = spawnEmptyNamespace();
  if (namespace_ < 0) return "no network namespace for the router";
  const std::string pid = std::to_string(namespace_);
  // The far end is created directly in the router's namespace. The two ends are one device pair,
  // so deleting lan0 removes both.
  ip({"link", "add", "lan0", "type", "veth", "peer", "name", "rlan0", "netns", pid});
  ip({"addr", "add", std::string(kOwnLan) + "/24", "dev", "lan0"});
  ip({"link", "set", "lan0", "up"});
  inRouter({"/usr/sbin/ip", "link", "set", "lo", "up"});
  inRouter({"/usr/sbin/ip", "addr", "add", std::string(kRouterLan) + "/24", "dev", "rlan0"});
  inRouter({"/usr/sbin/ip", "link", "set", "rlan0", "up"});
  inRouter({"/usr/sbin/ip", "link", "add", "wan0", "type", "veth", "peer", "name", "wan1"});
  inRouter({"/usr/sbin/ip", "addr", "add", std::string(kRouterWan) + "/24", "dev", "wan0"});
  inRouter({"/usr/sbin/ip", "link", "set", "wan0", "up"});
  // A veth end has a carrier only while its peer is up, so wan1 is raised although it gets no
  // address.
  inRouter({"/usr/sbin/ip", "link", "set", "wan1", "up"});
  // The chains the router's rules go into, as its own set-up script makes them.
  for (std::vector<std::string> rule : std::vector<std::vector<std::string>>{
           {"-t", "nat", "-N", "MINIUPNPD"},
           {"-t", "nat", "-A", "PREROUTING", "-i", "wan0", "-j", "MINIUPNPD"},
           {"-t", "nat", "-N", "MINIUPNPD-POSTROUTING"},
           {"-t", "nat", "-A", "POSTROUTING", "-o", "wan0", "-j", "MINIUPNPD-POSTROUTING"},
           {"-t", "filter", "-N", "MINIUPNPD"},
           {"-t", "filter", "-A", "FORWARD", "-i", "wan0", "!", "-o", "wan0", "-j", "MINIUPNPD"}}) {
    // The same iptables variant as in forwardRules: the legacy and nft variants keep separate
    // tables.
    rule.insert(rule.begin(), "/usr/sbin/iptables-legacy");
    inRouter(rule);
  }
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // start() runs. Rules match in order: the allowed ports, external and internal alike, come
  // before the line that denies the rest.
  std::ofstream(dir_ / "miniupnpd.conf")
      << "ext_ifname=wan0\nlistening_ip=rlan0\nport=5555\nenable_natpmp=no\n"
         "enable_upnp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
         "uuid=3ddcd1d3-2380-45f5-b069-4f6ca8e0c2a0\n"
         "lease_file="
      << leaseFile() << "\nallow " << ports_ << " 10.77.0.0/24 " << ports_ << "\n"
      << "deny 0-65535 0.0.0.0/0 0-65535\n";
  start();
  return "";
}

void MiniupnpdRouter::start() {
  const std::string log = (dir_ / "miniupnpd.log").string();
  const std::string conf = (dir_ / "miniupnpd.conf").string();
  const std::string pid = std::to_string(namespace_);
  miniupnpd_ = ::fork();
  // nsenter with -n alone does not fork but becomes miniupnpd, and -d keeps that in the
  // foreground. The pid therefore stays the daemon's own, and the signal in stop() reaches it.
  if (miniupnpd_ == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::execl("/usr/bin/nsenter", "nsenter", "-t", pid.c_str(), "-n", "/usr/sbin/miniupnpd", "-d",
            "-f", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Returns once the log says that the daemon listens, or records a failure with the log after
  // five seconds.
  EXPECT_TRUE(waitUntil(
      [&] { return readFileText(log).find("HTTP listening") != std::string::npos; }, Millis(5000)))
      << readFileText(log);
}

void MiniupnpdRouter::stop() {
  // Makes a second call harmless, as when a test stops the router and the destructor does so
  // again.
  if (miniupnpd_ <= 0) return;
  ::kill(miniupnpd_, SIGTERM);
  ::waitpid(miniupnpd_, nullptr, 0);
  miniupnpd_ = -1;
}

std::vector<std::string> MiniupnpdRouter::forwardRules() {
  std::vector<std::string> rules;
  std::istringstream in(inRouter({"/usr/sbin/iptables-legacy", "-S", "MINIUPNPD"}));
  for (std::string line; std::getline(in, line);) {
    // -S also prints the line that declares the chain, "-N MINIUPNPD"; only appended rules count.
    if (line.starts_with("-A ")) rules.push_back(line);
  }
  return rules;
}

std::string MiniupnpdRouter::leases() const { return readFileText(leaseFile()); }

// Runs a command in the router's network namespace but with the test's files, so paths mean the
// same on both sides. A failure is recorded, and the output is returned all the same.
std::string MiniupnpdRouter::inRouter(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(namespace_), "-n"});
  std::string output;
  EXPECT_EQ(runProgram(argv, &output), 0) << output;
  return output;
}

std::string MiniupnpdRouter::leaseFile() const { return (dir_ / "leases").string(); }
