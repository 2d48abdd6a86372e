/*
 * Runs the tunnel engines as child processes: sing-box alone in native mode, otherwise xray plus a
 * sing-box with a configuration built for its port. A start writes the configurations, launches
 * the engines, remembers its arguments and starts two threads. One reports the status and clears
 * up when an engine dies, the other repeats the last start when the default route moves to another
 * interface. opMutex orders start and stop and must be recursive, because start calls stop with it
 * held; dataMutex guards the status, the callbacks and the remembered arguments.
 */
#include "tunnel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include "child_process.h"
#include "files.h"
#include "paths.h"
#include "xray_mode_config.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kMonitorCycle = 400ms;
constexpr auto kAliveAfter = 700ms;
constexpr auto kSocksConnectWait = 300ms;
constexpr auto kTermGrace = 3s;
constexpr auto kReapPoll = 50ms;

std::string preparedLogPath() {
  ensureDir(kDataDir, 0755);
  ensureDir(kRunDir, 0755);
  return kDataDir + "/helper.log";
}

// Ends a thread from outside; the thread itself (a restart from the network monitor) can only
// let itself go.
void finish(std::thread& thread) {
  if (!thread.joinable()) return;
  // A thread that joins itself gets a std::system_error instead of an end.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not expanded again. The searched word must not be empty, or the loop would never end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool socksPortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    // A refused connection also makes the socket ready, so only SO_ERROR tells success from
    // failure.
    ok = ::poll(&p, 1, static_cast<int>(kSocksConnectWait.count())) == 1 &&
         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

Tunnel& Tunnel::shared() {
  static Tunnel tunnel;
  return tunnel;
}

Tunnel::Tunnel() : log_(preparedLogPath()) {}

std::string Tunnel::start(const std::string& config, int port, const std::vector<std::string>& dns,
                          const std::string& splitMode, const std::vector<std::string>& split,
                          const std::string& engine) {
  std::lock_guard op(opMutex);
  if (xrayChild.pid > 0 || singBoxChild.pid > 0)
    stop("рестарт (новый START)");
  else
    endMonitors();
  // Must come after the stop above, which sets the flag; left true, it would make both monitors
  // ignore what they see.
  stopRequested = false;
  nativeMode = engine == "singbox";
  setStatus("connecting");
  appendLog("helper",
            "Start: begin, engine=" + engine + ", config=" + std::to_string(config.size()) + "b");
  ensureDir(kDataDir, 0755);
  ensureDir(kRunDir, 0755);

  const std::string singBoxPath = kDataDir + "/singbox-config.json";
  if (nativeMode) {
    // The configuration names the rule files by placeholders, since only this side knows the
    // folder they are in.
    std::string text = replaceAll(config, "__GEOIP_RU_SRS__", kBinDir + "/geoip-ru.srs");
    text = replaceAll(std::move(text), "__GEOSITE_ADS_SRS__", kBinDir + "/geosite-ads.srs");
    if (!writeFile(singBoxPath, text)) {
      setStatus("error");
      return "write singbox-config failed";
    }
    appendLog("helper", "Start: sing-box-native config written");
    if (std::string failed =
            launch(singBoxChild, "sing-box", {"run", "-c", singBoxPath}, "singbox");
        !failed.empty()) {
      return failed;
    }
    appendLog("helper", "Start: sing-box (native) launched, monitor starting");
  } else {
    const std::string xrayPath = kDataDir + "/xray-config.json";
    if (!writeFile(xrayPath, config)) {
      setStatus("error");
      return "write xray-config failed";
    }
    const std::vector<std::string> ips = extractServerIps(config);
    std::string bypass = "Start: bypass server IPs (route_exclude): ";
    for (const std::string& ip : ips) bypass += ip + " ";
    appendLog("helper", bypass);
    const std::string protocol = defaultProtocol(config);
    const bool blockQuic = protocol == "vless" || protocol == "trojan" || protocol == "vmess";
    appendLog("helper", "Start: default protocol=" + (protocol.empty() ? "?" : protocol) +
                            ", blockQuic=" + (blockQuic ? "true" : "false"));
    if (!writeFile(singBoxPath, buildSingBoxConfig(port, dns, splitMode, split, ips, blockQuic))) {
      setStatus("error");
      return "write singbox-config failed";
    }
    appendLog("helper", "Start: configs written");
    if (std::string failed = launch(xrayChild, "xray", {"-c", xrayPath}, "xray"); !failed.empty()) {
      return failed;
    }
    appendLog("helper", "Start: xray launched");
    // If this second launch fails, launch also ends the xray that is already running.
    if (std::string failed =
            launch(singBoxChild, "sing-box", {"run", "-c", singBoxPath}, "singbox");
        !failed.empty()) {
      return failed;
    }
    appendLog("helper", "Start: sing-box launched, monitor starting");
  }

  {
    // Remembered only after the launches succeeded, and before the network monitor that reads it
    // starts.
    std::lock_guard data(dataMutex);
    lastConfig = config;
    lastPort = port;
    lastDns = dns;
    lastSplitMode = splitMode;
    lastSplit = split;
    lastEngine = engine;
    haveLastStart = true;
  }
  startMonitor(port);
  startNetMonitor();
  return "";
}

void Tunnel::stop(const std::string& reason) {
  std::lock_guard op(opMutex);
  stopRequested = true;
  // The monitors end before the engines are killed; otherwise monitorLoop could wait for the same
  // pids at the same time.
  endMonitors();
  {
    std::lock_guard data(dataMutex);
    haveLastStart = false;
  }
  // With both pids already cleared by a failed start or a crash, the status stays as it was, for
  // example error.
  if (xrayChild.pid > 0 || singBoxChild.pid > 0) {
    appendLog("helper", "Stop: причина=" + reason);
    killProcesses();
    setStatus("disconnected");
  }
}

std::string Tunnel::status() {
  std::lock_guard data(dataMutex);
  return status_;
}

void Tunnel::setStatus(const std::string& status) {
  std::vector<StatusCallback> callbacks;
  {
    std::lock_guard data(dataMutex);
    if (status_ == status) return;
    status_ = status;
    for (const auto& [fd, callback] : statusCallbacks) callbacks.push_back(callback);
  }
  // Called without dataMutex, so a callback may itself ask for the status or remove a callback.
  for (const StatusCallback& callback : callbacks) callback(status);
}

void Tunnel::addStatusCallback(int fd, StatusCallback callback) {
  std::lock_guard data(dataMutex);
  statusCallbacks[fd] = std::move(callback);
}

void Tunnel::removeStatusCallback(int fd) {
  std::lock_guard data(dataMutex);
  statusCallbacks.erase(fd);
}

void Tunnel::endMonitors() {
  // Both flags fall before the first join, so the threads wind down side by side and not one after
  // the other.
  monitorRunning = false;
  netMonitorRunning = false;
  finish(monitorThread);
  finish(netMonitorThread);
}

void Tunnel::killProcesses() {
  // Each engine may use up its three seconds of grace, so a caller can be held here for six
  // seconds or more.
  killChild(singBoxChild);
  killChild(xrayChild);
}

void Tunnel::killChild(Child& child) {
  const pid_t pid = child.pid;
  if (pid <= 0) return;
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (!child.reaped) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kTermGrace;
    bool collected = false;
    for (;;) {
      const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
      // An error such as ECHILD also counts as collected, because there is nothing left to wait
      // for.
      if (r == pid || (r < 0 && errno != EINTR)) {
        collected = true;
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(kReapPoll);
    }
    if (!collected) {
      // Looks once more, as the engine may have ended since the last poll; SIGKILL goes out only
      // if it still runs.
      if (::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(pid, SIGKILL);
      waitForChild(pid);
    }
  }
  child.pid = -1;
  if (child.reader.joinable()) child.reader.join();
  child.outFd = -1;
  child.reaped = false;
}

std::string Tunnel::launch(Child& child, const std::string& engine,
                           const std::vector<std::string>& args, const std::string& tag) {
  const std::string program = kBinDir + "/" + engine;
  std::string why;
  if (launchChild(child, program, args, tag, &why)) return "";
  // An engine that is missing or cannot run fails the start itself, with the reason.
  std::string message = "launch " + engine + " failed";
  if (!why.empty()) message += ": " + program + ": " + why;
  appendLog("helper", "Start: " + message);
  // Ends whatever engine was launched before this one, so a failed start leaves none behind.
  killProcesses();
  setStatus("error");
  return message;
}

bool Tunnel::launchChild(Child& child, const std::string& program,
                         const std::vector<std::string>& args, const std::string& tag,
                         std::string* why) {
  ChildSpec spec;
  spec.argv.push_back(program);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = {{"xray.location.asset", kBinDir}, {"XRAY_LOCATION_ASSET", kBinDir}};
  spec.workDir = kDataDir;
  pid_t pid;
  int fd;
  if (!spawnWithPipe(spec, pid, fd, why)) return false;
  // Assigning to a thread that is still joinable would end the whole program.
  if (child.reader.joinable()) child.reader.join();
  child.reaped = false;
  child.pid = pid;
  child.outFd = fd;
  // The tag and fd are captured by value, because the thread outlives this call.
  child.reader = std::thread([this, fd, tag] { readOutputLines(log_, fd, tag); });
  return true;
}

void Tunnel::startMonitor(int port) {
  // The old loop must have ended before the flag rises again, or it would see true and carry on
  // beside the new one.
  monitorRunning = false;
  finish(monitorThread);
  monitorRunning = true;
  monitorThread = std::thread([this, port] { monitorLoop(port); });
}

bool Tunnel::gone(Child& child) {
  const pid_t pid = child.pid;
  if (pid <= 0 || child.reaped) return true;
  const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
  if (r == 0) return false;
  // waitpid has collected the process here, so killChild must skip its signal and only tidy up.
  child.reaped = true;
  return true;
}

void Tunnel::monitorLoop(int port) {
  const auto t0 = Clock::now();
  bool reported = false;
  for (;;) {
    if (!monitorRunning) return;
    std::this_thread::sleep_for(kMonitorCycle);
    if (!monitorRunning) return;
    const bool singBoxGone = gone(singBoxChild);
    // In native mode no xray is launched, and its pid of -1 would count as gone.
    const bool xrayGone = !nativeMode && gone(xrayChild);
    if (singBoxGone || xrayGone) {
      if (stopRequested) {
        monitorRunning = false;
        return;
      }
      appendLog("helper",
                singBoxGone ? "sing-box exited unexpectedly" : "xray exited unexpectedly");
      // Callbacks get error first and then disconnected, which is also the state in which
      // netMonitorLoop does not reconnect.
      setStatus("error");
      killProcesses();
      setStatus("disconnected");
      monitorRunning = false;
      return;
    }
    // The loop wakes about every 400 ms: the first wake is below the 700 ms limit, so connected is
    // reported after about 800 ms at the earliest. With xray its local port must accept a
    // connection too.
    if (!reported && Clock::now() - t0 > kAliveAfter && (nativeMode || socksPortAccepts(port))) {
      setStatus("connected");
      reported = true;
    }
  }
}

// Finds the interface of the first default route, skipping the heading line and tunnel interfaces.
// A line "wlan0 00000000 0101A8C0 0003" gives wlan0; a tun0 line with the same destination is
// passed over. Metrics are not compared, and without a match the result is empty.
std::string uplinkFromRouteTable(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags;
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    if (destination != "00000000") continue;
    if (name.rfind("tun", 0) == 0 || name.rfind("skelvan", 0) == 0) continue;
    return name;
  }
  return "";
}

void Tunnel::startNetMonitor() {
  netMonitorRunning = false;
  finish(netMonitorThread);
  netMonitorRunning = true;
  netMonitorThread = std::thread([this] { netMonitorLoop(); });
}

void Tunnel::netMonitorLoop() {
  std::string lastUplink;
  while (netMonitorRunning) {
    std::this_thread::sleep_for(1s);
    if (!netMonitorRunning) return;
    if (stopRequested) continue;
    if (status() == "disconnected") continue;
    std::string table;
    const std::string uplink =
        readWholeFile("/proc/net/route", table) ? uplinkFromRouteTable(table) : "";
    // While there is no uplink the last one is kept: wlan0, none, wlan0 causes no restart, but
    // wlan0, none, eth0 does.
    if (uplink.empty()) continue;
    if (lastUplink.empty()) {
      lastUplink = uplink;
      continue;
    }
    if (uplink == lastUplink) continue;
    appendLog("helper",
              "нижний интерфейс сменился (" + lastUplink + "→" + uplink + ") → реконнект туннеля");
    lastUplink = uplink;
    // Gives the new network time to settle; a stop may arrive meanwhile, hence the second look at
    // the flags.
    std::this_thread::sleep_for(1200ms);
    if (!netMonitorRunning || stopRequested) return;

    // A start or stop that holds opMutex may be waiting to join this very thread, so blocking here
    // could deadlock. Giving up is right, as that call decides what runs next.
    std::unique_lock op(opMutex, std::try_to_lock);
    if (!op.owns_lock()) return;
    std::string config, splitMode, engine;
    std::vector<std::string> dns, split;
    int port;
    {
      // Copies are taken and the lock released before start, which locks dataMutex itself and
      // clears haveLastStart through stop.
      std::lock_guard data(dataMutex);
      if (!haveLastStart) return;
      config = lastConfig;
      port = lastPort;
      dns = lastDns;
      splitMode = lastSplitMode;
      split = lastSplit;
      engine = lastEngine;
    }
    appendLog("helper", "реконнект после смены сети — перезапуск движков");
    start(config, port, dns, splitMode, split, engine);
    // start has detached this thread and begun a new network monitor with the flag true again, so
    // staying in the loop would leave two of them running.
    return;
  }
}
