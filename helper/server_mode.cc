/*
 * Runs an engine program as a supervised server: start replaces the running engine, a reader
 * thread copies its output to the log, and a monitor thread restarts it after it dies. mutex_
 * guards the process and its parameters, while sleepMutex_ serves only to wake the monitor. The
 * marker file records that the server is wanted, so that restoreIfWanted can bring it back in a
 * later run of the daemon.
 */
#include "server_mode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "child_process.h"
#include "daemon_log.h"
#include "files.h"
#include "firewall.h"
#include "paths.h"
#include "tunnel.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kLaunchCheck = 500ms;
constexpr auto kMonitorPeriod = 5s;
constexpr auto kTermPoll = 50ms;
// 60 polls of 50 ms give the engine about 3 seconds to end before SIGKILL.
constexpr int kTermPolls = 60;

}  // namespace

// Tests the port by binding to it on all IPv4 addresses. If no socket can be made, the port counts
// as free and the engine's own start decides.
bool portFree(int socketType, int port) {
  const int fd = ::socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

std::string ServerMode::cfgPath() const { return kDataDir + "/" + configName(); }

std::string ServerMode::markerPath() const { return kDataDir + "/" + markerName(); }

void ServerMode::log(const std::string& text) { Tunnel::shared().appendLog(tag(), text); }

// Returns "" on success, else a short error word. Holds mutex_ throughout, including the launch
// check, so a status request waits until the outcome is known.
std::string ServerMode::start(const std::string& config, const ServerParams& params) {
  std::lock_guard lock(mutex_);
  // Checked before the stop, so refused parameters leave a running server alone.
  if (const std::string refused = validate(params); !refused.empty()) return refused;
  // Ends our own engine first, or its port would be reported as busy. The quiet form keeps the
  // marker and the firewall rule.
  stop(true);
  if (!portFree(socketType(), params.port)) {
    log(busyLog(params.port));
    return "port_busy";
  }
  if (!writeFile(cfgPath(), config)) return "start_failed";
  if (!applyNetwork(params)) return "start_failed";

  ChildSpec spec{.argv = engineArgv(), .env = engineEnv(), .workDir = kDataDir};
  pid_t child;
  int outFd;
  std::string why;
  if (!spawnWithPipe(spec, child, outFd, &why)) {
    clearNetwork();
    if (!why.empty()) log(earlyDeathLog());  // the engine could not even be run
    return "start_failed";
  }
  pid = child;
  params_ = params;
  if (readerThread.joinable()) readerThread.join();
  readerThread =
      std::thread([outFd, tag = tag()] { readOutputLines(Tunnel::shared().log(), outFd, tag); });

  std::this_thread::sleep_for(kLaunchCheck);
  // Returns pid only if the engine has ended already; 0 means it is still running.
  if (::waitpid(pid, nullptr, WNOHANG) == pid) {
    pid = -1;
    clearNetwork();
    log(earlyDeathLog());
    return "start_failed";
  }
  // Written only once the engine has survived the launch check, so a first start that fails is not
  // restored later.
  writeFile(markerPath(), markerText(params));
  if (openFirewallPort(params.port, protocol())) log(firewallLog(params.port));
  if (!monitorThread.joinable()) startMonitor();
  log(successLog(params));
  return "";
}

// Ends the monitor before the engine, so the deliberate end is not taken for a crash. start calls
// this with mutex_ held, which is why the mutex must be recursive.
void ServerMode::stop(bool quiet) {
  std::lock_guard lock(mutex_);
  {
    // Setting the flag under sleepMutex_ keeps the wake-up from falling between the monitor's test
    // and its wait.
    std::lock_guard sleep(sleepMutex_);
    stopMonitor = true;
  }
  sleepWake_.notify_all();
  if (monitorThread.joinable()) monitorThread.join();
  // Cleared for the next monitor, which would otherwise return at once.
  stopMonitor = false;

  if (pid > 0) {
    ::kill(pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < kTermPolls && !ended; ++i) {
      // An error counts as ended too: the child has then been collected elsewhere.
      ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
      if (!ended) std::this_thread::sleep_for(kTermPoll);
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be ignored; collecting it here leaves no zombie behind.
      waitForChild(pid);
    }
    pid = -1;
  }
  // The reader finishes when the pipe closes, so it is joined after the engine is gone.
  if (readerThread.joinable()) readerThread.join();
  clearNetwork();
  if (!quiet) {
    ::unlink(markerPath().c_str());
    if (params_.port > 0) closeFirewallPort(params_.port, protocol());
    params_.port = 0;
    log(stoppedLog());
  }
}

std::string ServerMode::status() {
  std::lock_guard lock(mutex_);
  if (pid < 1) return "stopped";
  return ::kill(pid, 0) == 0 ? "running" : "stopped";
}

void ServerMode::startMonitor() {
  monitorThread = std::thread([this] { monitorLoop(); });
}

void ServerMode::monitorLoop() {
  for (;;) {
    {
      std::unique_lock sleep(sleepMutex_);
      if (sleepWake_.wait_for(sleep, kMonitorPeriod, [this] { return stopMonitor.load(); })) {
        return;
      }
    }
    // A stop holds the lock while it waits for this thread: give way to it.
    std::unique_lock lock(mutex_, std::defer_lock);
    while (!lock.try_lock()) {
      if (stopMonitor) return;
      std::this_thread::sleep_for(10ms);
    }
    const ServerParams params = params_;
    // waitpid also collects the dead process, so one exit is seen only once.
    const bool ended = pid > 0 && params.port > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid;
    // Collected: the number may belong to another process from now on.
    if (ended) pid = -1;
    lock.unlock();
    if (!ended) continue;

    std::string config;
    if (!readWholeFile(cfgPath(), config)) return;
    log("процесс умер — перезапуск");
    // The restart needs its own thread: start calls stop, which joins the monitor, and a thread
    // cannot join itself.
    std::thread([this, config, params] { start(config, params); }).detach();
    return;
  }
}

// Does nothing unless marker, port and configuration can all be read.
void ServerMode::restoreIfWanted() {
  std::string marker;
  if (!readWholeFile(markerPath(), marker)) return;
  const ServerParams params = parseMarker(marker);
  if (params.port <= 0) return;
  std::string config;
  if (!readWholeFile(cfgPath(), config)) return;
  log(restoreLog());
  if (!portFree(socketType(), params.port)) {
    log(orphanLog());
    // An engine left from an earlier daemon is not our child, so it is found by the configuration
    // path on its command line.
    runQuiet({"/usr/bin/pkill", "-f", cfgPath()});
    std::this_thread::sleep_for(300ms);
  }
  start(config, params);
}
