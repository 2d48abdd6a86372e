/*
 * Supplies what ServerMode needs to run sing-box as a WireGuard endpoint: the command line, the
 * parameter check, the log texts, the marker and the firewall rules. applyNetwork and clearNetwork
 * both build their rules with ruleSpecs, because iptables deletes a rule only when its
 * specification matches the one added. For that reason the parameters last applied are kept in the
 * object, and clearNetwork works from them. markerText and parseMarker are each other's inverse
 * and must change together.
 */
#include "wg_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "firewall.h"
#include "paths.h"
#include "text.h"

namespace {

bool isDrop(const std::vector<std::string>& spec) { return spec.back() == "DROP"; }

// The iptables command of one rule: "-t table" first, then the action, then the rest.
std::vector<std::string> ruleCommand(const std::string& program,
                                     const std::vector<std::string>& spec,
                                     const std::string& action) {
  std::vector<std::string> argv{program};
  size_t rest = 0;
  // With action "-C", the rule "-t nat POSTROUTING -s ..." becomes "iptables -t nat -C POSTROUTING
  // -s ...". Rules without "-t" go to iptables' default table, filter.
  if (spec.front() == "-t") {
    argv.insert(argv.end(), {spec[0], spec[1]});
    rest = 2;
  }
  argv.push_back(action);
  argv.insert(argv.end(), spec.begin() + static_cast<long>(rest), spec.end());
  return argv;
}

// Takes a wait status, not an exit code; -1 is ruled out before the macros look at it.
bool succeeded(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// This switches forwarding on for the whole machine, and clearNetwork does not switch it back.
void enableForwarding() {
  const int fd = ::open("/proc/sys/net/ipv4/ip_forward", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, "1\n", 2) != 2) {
    // Ignored: the rules still go in, and the clients reach this machine at least.
  }
  ::close(fd);
}

}  // namespace

WgServer& WgServer::shared() {
  static WgServer server;
  return server;
}

std::vector<std::vector<std::string>> WgServer::ruleSpecs(const std::string& wgnet,
                                                          const std::string& lan, bool allowLan) {
  if (wgnet.empty()) return {};
  std::vector<std::vector<std::string>> rules;
  if (!lan.empty()) {
    // Traffic from the clients to the home network keeps its own source address; only what goes
    // elsewhere is masqueraded.
    rules.push_back({"-t", "nat", "POSTROUTING", "-s", wgnet, "!", "-d", lan, "-j", "MASQUERADE"});
  } else {
    rules.push_back({"-t", "nat", "POSTROUTING", "-s", wgnet, "-j", "MASQUERADE"});
  }
  rules.push_back({"FORWARD", "-s", wgnet, "-j", "ACCEPT"});
  rules.push_back({"FORWARD", "-d", wgnet, "-j", "ACCEPT"});
  // Stands last in the list but has to be matched before the ACCEPT for the same source, which is
  // why applyNetwork inserts it at the head of the chain.
  if (!lan.empty() && !allowLan) rules.push_back({"FORWARD", "-s", wgnet, "-d", lan, "-j", "DROP"});
  return rules;
}

int WgServer::socketType() const { return SOCK_DGRAM; }

std::vector<std::string> WgServer::engineArgv() const {
  return {kBinDir + "/sing-box", "run", "-c", cfgPath()};
}

std::string WgServer::validate(const ServerParams& params) const {
  // The networks go to iptables: anything but IPv4 CIDR text is refused.
  for (const std::string* network : {&params.lan, &params.wgnet}) {
    // Empty networks pass: without lan there is no home network exception or DROP, and without
    // wgnet there are no rules.
    if (!network->empty() && !validIpv4Cidr(*network)) return "start_failed";
  }
  return "";
}

bool WgServer::applyNetwork(const ServerParams& params) {
  enableForwarding();
  const std::string program = iptablesProgram();
  if (program.empty()) {
    log("iptables не найден — NAT не поставлен, клиент увидит только эту машину");
    // Counts as success, so the server still comes up, though without NAT.
    return true;
  }
  // Must run before the applied values are overwritten below, or the rules of the previous network
  // could no longer be named and would stay behind.
  clearNetwork();
  const auto rules = ruleSpecs(params.wgnet, params.lan, params.allowLan);
  for (size_t i = 0; i < rules.size(); ++i) {
    // A rule left by an earlier daemon process is taken over, not added twice.
    if (succeeded(runQuiet(ruleCommand(program, rules[i], "-C")))) continue;
    // In FORWARD the first matching rule decides. Appended, the DROP would come after "-s wgnet -j
    // ACCEPT" and never be reached.
    const std::string action = isDrop(rules[i]) ? "-I" : "-A";
    std::string output;
    if (!succeeded(runWithOutput(ruleCommand(program, rules[i], action), output))) {
      // Without the reason a user could not tell a missing kernel module from a bad network.
      std::string words;
      for (const std::string& word : rules[i]) words += (words.empty() ? "" : " ") + word;
      log("iptables не принял правило «" + words + "»: " + trim(output));
      // Takes back the rules before the failed one, including any that -C had found already in
      // place. routingApplied stays false, so a later clearNetwork has nothing to do.
      for (size_t j = 0; j < i; ++j) runQuiet(ruleCommand(program, rules[j], "-D"));
      return false;
    }
  }
  routingApplied = true;
  appliedWgnet = params.wgnet;
  appliedLan = params.lan;
  appliedAllowLan = params.allowLan;
  return true;
}

void WgServer::clearNetwork() {
  if (!routingApplied) return;
  const std::string program = iptablesProgram();
  // The flag stays set here, so a later call can still remove the rules.
  if (program.empty()) return;
  for (const auto& rule : ruleSpecs(appliedWgnet, appliedLan, appliedAllowLan)) {
    runQuiet(ruleCommand(program, rule, "-D"));
  }
  routingApplied = false;
}

std::string WgServer::markerText(const ServerParams& params) const {
  return std::to_string(params.port) + "\n" + params.lan + "\n" + params.wgnet + "\n" +
         (params.allowLan ? "1" : "0");
}

ServerParams WgServer::parseMarker(const std::string& text) const {
  std::vector<std::string> lines;
  size_t start = 0;
  // "<=" lets a text that ends in a newline yield one more, empty line; after the last line start
  // is size + 1 and the loop ends.
  while (lines.size() < 4 && start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A marker cut short reads as empty lines, so without a fourth line allowLan is false.
  lines.resize(4);
  ServerParams params;
  if (!leadingInt(lines[0], params.port)) params.port = 0;
  params.lan = trim(lines[1]);
  params.wgnet = trim(lines[2]);
  params.allowLan = trim(lines[3]) == "1";
  return params;
}

std::string WgServer::busyLog(int port) const {
  return "UDP-порт " + std::to_string(port) + " занят другой программой";
}

std::string WgServer::earlyDeathLog() const {
  return "sing-box умер сразу после старта (конфиг? порт?)";
}

std::string WgServer::firewallLog(int port) const {
  return "ufw: открыт порт " + std::to_string(port) + "/udp";
}

std::string WgServer::successLog(const ServerParams& params) const {
  return "WireGuard-сервер поднят на UDP " + std::to_string(params.port) + ", сеть " +
         params.wgnet + ", дом " + params.lan;
}

std::string WgServer::restoreLog() const {
  return "восстановление WireGuard-сервера после старта демона";
}

std::string WgServer::orphanLog() const { return "порт занят — добиваем осиротевший sing-box"; }
