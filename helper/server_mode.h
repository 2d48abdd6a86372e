#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What a server mode was started with; the proxy mode uses only the port.
struct ServerParams {
  int port = 0;
  std::string lan;
  std::string wgnet;
  bool allowLan = true;
};

// The life of a server process that this machine runs for the user's other devices: port
// test, configuration and wanted marker in the data directory, the engine child with its
// output logged, the firewall opening, a monitor that restarts a dead process, and the restore
// at daemon start. The WireGuard and the proxy modes differ only in the hooks below.
class ServerMode {
 public:
  // "" on success, else "port_busy" or "start_failed".
  std::string start(const std::string& config, const ServerParams& params);
  // Quiet: the server stays wanted (marker, firewall opening and port kept).
  void stop(bool quiet);
  // "running" or "stopped".
  std::string status();
  void restoreIfWanted();
  std::string cfgPath() const;

 protected:
  ServerMode() = default;
  virtual ~ServerMode() = default;

  virtual std::string tag() const = 0;
  virtual std::string configName() const = 0;
  virtual std::string markerName() const = 0;
  virtual int socketType() const = 0;
  virtual std::string protocol() const = 0;
  virtual std::vector<std::string> engineArgv() const = 0;
  virtual std::vector<std::pair<std::string, std::string>> engineEnv() const { return {}; }
  // "" when the request can be served, else its error code.
  virtual std::string validate(const ServerParams&) const { return ""; }
  virtual bool applyNetwork(const ServerParams&) { return true; }
  virtual void clearNetwork() {}
  virtual std::string markerText(const ServerParams& params) const = 0;
  virtual ServerParams parseMarker(const std::string& text) const = 0;
  virtual std::string busyLog(int port) const = 0;
  virtual std::string earlyDeathLog() const = 0;
  virtual std::string firewallLog(int port) const = 0;
  virtual std::string successLog(const ServerParams& params) const = 0;
  virtual std::string stoppedLog() const = 0;
  virtual std::string restoreLog() const = 0;
  virtual std::string orphanLog() const = 0;

  void log(const std::string& text);

  // Held for the whole of start and stop; start stops quietly with it held.
  std::recursive_mutex mutex_;

 private:
  void startMonitor();
  void monitorLoop();
  std::string markerPath() const;

  pid_t pid = -1;
  ServerParams params_;
  std::thread readerThread;
  std::thread monitorThread;
  std::atomic<bool> stopMonitor{false};
  // Wakes the monitor from its sleep when a stop asks it to end.
  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;
};

// True when a socket of the type can be bound at 0.0.0.0:port (or no socket can be made).
bool portFree(int socketType, int port);
