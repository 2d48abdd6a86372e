/*
 * Translates channel methods into text requests for the helper daemon and its replies into
 * answers. isDaemonMethod tells which methods belong here, readDaemonCall copies the arguments
 * into a plain struct, and runDaemonCall sends the request and reads the reply. A request is a
 * command line, in some cases followed by KEY=value lines or a bare value; a reply is read as "OK"
 * or "ERR" with its text starting on the next line. Depending on the method, an unreachable daemon
 * gives an error or a default value.
 */
#include "runner/daemon_methods.h"

#include <array>
#include <string_view>

#include "runner/channel_args.h"

namespace {

// Each name here has a branch in runDaemonCall; one added without it would be answered with
// "unknown method".
constexpr auto kMethods = std::to_array<std::string_view>(
    {"prepare", "getBootVpn", "setBootVpn", "startVpn", "selfServerGenKeys", "startSelfServer",
     "stopSelfServer", "selfServerStatus", "selfServerWgGenKeys", "startSelfServerWg",
     "stopSelfServerWg", "selfServerWgStatus", "stopVpn", "getStatus", "getLogs", "clearLogs",
     "applyUpdate", "updateStatus", "xrayVersion"});

constexpr const char* kNoHelperLong =
    "orvandelconnect-helper не запущен (systemctl status orvandelconnect-helper)";

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The newline is part of the test, so after it the payload can be cut at index 3.
bool good(const std::string& reply) { return startsWith(reply, "OK\n"); }

std::string from(const std::string& reply, std::size_t index) {
  return reply.size() > index ? reply.substr(index) : std::string();
}

// The size counts bytes and the config comes last, so line breaks inside it can be read as
// content: "{}" gives "CONFIG=2", a newline and "{}".
std::string configBlock(const std::string& config) {
  return "CONFIG=" + std::to_string(config.size()) + "\n" + config;
}

DaemonAnswer success(ui::Value value = {}) { return {std::move(value), {}, {}, {}}; }
DaemonAnswer failure(std::string code, std::string message) {
  return {{}, std::move(code), std::move(message), {}};
}

// Splits "OK\npriv\npub" at the first newline after the status line: "priv" is the private key and
// the rest the public one. A reply without that newline gives an empty map, not an error.
ui::Value keyPair(const std::string& reply) {
  if (!good(reply)) return ui::Map{};
  std::string rest = reply.substr(3);
  std::size_t newline = rest.find('\n');
  if (newline == std::string::npos) return ui::Map{};
  return ui::Map{{"privateKey", rest.substr(0, newline)}, {"publicKey", rest.substr(newline + 1)}};
}

ui::Value logLines(const std::string& reply) {
  ui::List lines;
  if (!good(reply)) return lines;
  std::string rest = reply.substr(3);
  std::size_t begin = 0;
  // For "a\n\nb", of size 4, begin goes 0, 2, 3 and then 5, which ends the loop; the empty line at
  // 2 is skipped.
  while (begin <= rest.size()) {
    std::size_t end = rest.find('\n', begin);
    if (end == std::string::npos) end = rest.size();
    if (end > begin) lines.push_back(rest.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// A server mode's refusal: the daemon's code without its line ends, else "start_failed".
DaemonAnswer serverStart(const std::string& reply) {
  // Plain "OK" is enough here, unlike in good(), since no payload is read.
  if (startsWith(reply, "OK")) return success();
  // Four characters are cut for "ERR\n", so "ERR\nport_busy\r\n" gives "port_busy"; a reply with
  // nothing after them, or an empty one, gives "start_failed".
  std::string code = reply.size() >= 5 ? reply.substr(4) : std::string();
  while (!code.empty() && (code.back() == '\r' || code.back() == '\n')) code.pop_back();
  return failure(code.empty() ? "start_failed" : code, "");
}

std::string startRequest(const DaemonCall& c) {
  return "START\nPORT=10808\nOWNER=" + c.ownerSlot + "\nSPLITMODE=" + c.splitMode +
         "\nENGINE=" + c.engine + "\nDNS=" + c.dnsServers + "\nSPLIT=" + c.splitPackages + "\n" +
         configBlock(c.config);
}

}  // namespace

bool isDaemonMethod(const std::string& method) {
  for (std::string_view m : kMethods) {
    if (m == method) return true;
  }
  return false;
}

// Copies just the arguments that the method uses; the other fields keep the struct's defaults.
DaemonCall readDaemonCall(const std::string& method, const ui::Value& args) {
  DaemonCall c;
  c.method = method;
  if (method == "setBootVpn") {
    c.enabled = argBool(args, "enabled");
  } else if (method == "startVpn") {
    c.config = stringArg(args, "config", "");
    c.splitMode = stringArg(args, "splitMode", "none");
    c.engine = stringArg(args, "engine", "xray");
    c.ownerSlot = stringArg(args, "ownerSlot", "");
    if (args.isMap()) {
      c.dnsServers = joinList(args.find(ui::Value("dnsServers")), ",");
      c.splitPackages = joinList(args.find(ui::Value("splitPackages")), ",");
    }
  } else if (method == "startSelfServer") {
    c.config = stringArg(args, "config", "");
    c.port = static_cast<std::int32_t>(intArg(args, "port", 443));
  } else if (method == "startSelfServerWg") {
    c.config = stringArg(args, "config", "");
    c.lan = stringArg(args, "lan", "");
    c.wgnet = stringArg(args, "wgnet", "");
    c.port = static_cast<std::int32_t>(intArg(args, "port", 51820));
    c.allowLan = argBool(args, "allowLan", true);
  } else if (method == "applyUpdate") {
    c.path = stringArg(args, "path", "");
  }
  return c;
}

// Where a branch calls connect() first, an unreachable daemon is answered without sending a
// request; the others go straight to request() and judge by its reply.
DaemonAnswer runDaemonCall(HelperLink& link, const DaemonCall& c) {
  const std::string& m = c.method;
  if (m == "prepare") return success(link.connect());
  if (m == "getBootVpn") {
    if (!link.connect()) return success("0\n");
    std::string reply = link.request("BOOTVPNGET", 30);
    if (good(reply)) return success(reply.substr(3));
    // A daemon that does not know the command counts as having the option off, not as failing.
    if (reply.find("unknown command") != std::string::npos) return success("0\n");
    return failure("boot_vpn_failed", "VPN boot option failed");
  }
  if (m == "setBootVpn") {
    if (!link.connect()) return failure("no_helper", "VPN helper unavailable");
    std::string reply = link.request(std::string("BOOTVPNSET\n") + (c.enabled ? "1" : "0"), 30);
    return good(reply) ? success() : failure("boot_vpn_failed", "VPN boot option failed");
  }
  if (m == "startVpn") {
    if (!link.connect()) return failure("no_helper", kNoHelperLong);
    std::string reply = link.request(startRequest(c), 30);
    if (startsWith(reply, "OK")) return success();
    return failure("start_failed", reply.size() >= 5 ? reply.substr(4) : "timeout");
  }
  if (m == "selfServerGenKeys" || m == "selfServerWgGenKeys") {
    if (!link.connect()) return success(ui::Map{});
    return success(keyPair(link.request(m == "selfServerGenKeys" ? "GENKEYS" : "WGKEYS", 15)));
  }
  if (m == "startSelfServer") {
    if (!link.connect()) return failure("no_helper", kNoHelperLong);
    std::string payload = "SRVSTART\nPORT=" + std::to_string(c.port) + "\n" + configBlock(c.config);
    return serverStart(link.request(payload, 20));
  }
  if (m == "startSelfServerWg") {
    if (!link.connect()) return failure("no_helper", kNoHelperLong);
    std::string payload = "WGSTART\nPORT=" + std::to_string(c.port) + "\nLAN=" + c.lan +
                          "\nWGNET=" + c.wgnet + "\nALLOWLAN=" + (c.allowLan ? "1" : "0") + "\n" +
                          configBlock(c.config);
    return serverStart(link.request(payload, 20));
  }
  if (m == "stopSelfServer" || m == "stopSelfServerWg" || m == "stopVpn" || m == "clearLogs") {
    const char* payload = m == "stopSelfServer"     ? "SRVSTOP"
                          : m == "stopSelfServerWg" ? "WGSTOP"
                          : m == "stopVpn"          ? "STOP"
                                                    : "CLEARLOGS";
    int wait = m == "stopVpn" ? 30 : m == "clearLogs" ? 5 : 10;
    // The reply is dropped, so stopping or clearing is answered as a success even when the daemon
    // reports an error.
    link.request(payload, wait);
    return success();
  }
  if (m == "selfServerStatus" || m == "selfServerWgStatus") {
    if (!link.connect()) return success("stopped");
    std::string reply = link.request(m == "selfServerStatus" ? "SRVSTATUS" : "WGSTATUS", 5);
    return success(good(reply) ? reply.substr(3) : "stopped");
  }
  if (m == "getStatus") {
    // Anything but a good reply leaves this value, which goes out both as the answer and as the
    // status to publish.
    std::string status = "disconnected";
    if (link.connect()) {
      std::string reply = link.request("STATUS\nATTACH=1", 5);
      if (good(reply)) status = reply.substr(3);
    }
    DaemonAnswer answer = success(status);
    answer.status = status;
    return answer;
  }
  if (m == "getLogs") return success(logLines(link.request("GETLOGS", 10)));
  if (m == "applyUpdate") {
    std::string reply = link.request("UPDATE\n" + c.path, 120);
    if (good(reply)) return success("started");
    // A refusal is still a success answer whose value is the daemon's text; "helper unavailable"
    // stands for an empty or unrecognised reply.
    return success(startsWith(reply, "ERR\n") ? from(reply, 4) : "helper unavailable");
  }
  if (m == "updateStatus" || m == "xrayVersion") {
    std::string reply = link.request(m == "updateStatus" ? "UPDATESTATUS" : "XRAYVERSION", 10);
    return success(good(reply) ? reply.substr(3) : std::string());
  }
  return failure("error", "unknown method");
}
