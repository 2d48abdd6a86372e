#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "daemon_log.h"

// One engine process.
struct Child {
  std::atomic<pid_t> pid{-1};
  int outFd = -1;
  std::thread reader;
  // The process monitor has already collected its exit.
  std::atomic<bool> reaped{false};
};

// The only owner of the VPN tunnel: runs the engines, watches them, reports the status to
// every connection and keeps the daemon log.
class Tunnel {
 public:
  using StatusCallback = std::function<void(const std::string&)>;

  static Tunnel& shared();

  // "" once the configurations are written and the engines launched, else a message.
  std::string start(const std::string& config, int port, const std::vector<std::string>& dns,
                    const std::string& splitMode, const std::vector<std::string>& split,
                    const std::string& engine);
  void stop(const std::string& reason);

  std::string status();
  void setStatus(const std::string& status);
  void addStatusCallback(int fd, StatusCallback callback);
  void removeStatusCallback(int fd);

  void appendLog(std::string_view tag, std::string_view text) { log_.appendLog(tag, text); }
  std::string allLogs() { return log_.allLogs(); }
  void clearLogs() { log_.clearLogs(); }
  DaemonLog& log() { return log_; }

 private:
  Tunnel();

  void endMonitors();
  void killProcesses();
  void killChild(Child& child);
  // Launches the engine program of that name; "" when it runs, else the start's failure
  // message, with the status "error" and every engine stopped.
  std::string launch(Child& child, const std::string& engine, const std::vector<std::string>& args,
                     const std::string& tag);
  bool launchChild(Child& child, const std::string& program, const std::vector<std::string>& args,
                   const std::string& tag, std::string* why);
  void startMonitor(int port);
  void monitorLoop(int port);
  // True when the engine has ended; collects it.
  bool gone(Child& child);
  void startNetMonitor();
  void netMonitorLoop();

  std::mutex dataMutex;
  std::recursive_mutex opMutex;
  DaemonLog log_;
  std::string status_ = "disconnected";
  std::unordered_map<int, StatusCallback> statusCallbacks;
  Child xrayChild;
  Child singBoxChild;
  std::thread monitorThread;
  std::thread netMonitorThread;
  std::atomic<bool> monitorRunning{false};
  std::atomic<bool> netMonitorRunning{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> nativeMode{false};
  bool haveLastStart = false;
  std::string lastConfig;
  std::string lastSplitMode;
  std::string lastEngine;
  int lastPort = 10808;
  std::vector<std::string> lastDns;
  std::vector<std::string> lastSplit;
};

// The interface holding the IPv4 default route in a "/proc/net/route" text, tunnel devices
// passed over; "" when there is none.
std::string uplinkFromRouteTable(const std::string& table);
