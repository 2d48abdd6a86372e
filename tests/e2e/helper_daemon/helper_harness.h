#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Runs the real daemon binary and talks to it over its real socket.
//
// Prefixed: the daemon runs as an ordinary user with SKELVAN_HELPER_ROOT set to a temporary
// folder (as "nobody" when the tests run as root). System: the daemon runs as root on the
// system paths, inside a private mount namespace whose /opt, /var, /etc and /usr are overlays
// on a tmpfs and whose /run is a tmpfs, so nothing of the machine is touched.
enum class DaemonMode { Prefixed, System };

std::string modeName(DaemonMode mode);
inline void PrintTo(DaemonMode mode, std::ostream* os) { *os << modeName(mode); }

using Millis = std::chrono::milliseconds;

// Runs a program by path, its output (both streams) into output; the exit code, or -1.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Moves the test process (and so every daemon it starts) into a private network namespace
// with loopback up; "" when done, else why it cannot be. Root only, needs the System mode.
const std::string& privateNetworkError();

// In the System mode's private namespaces only: iptables at its system path and the
// stand-ins of ufw and systemd-run where the daemon's server modes look for them.
void installServerModeTools();

bool waitUntil(const std::function<bool()>& condition, Millis timeout);

// "START" request with the configuration counted at the end; extra lines come before CONFIG=.
std::string startPayload(const std::string& config, const std::string& lines = "ENGINE=singbox");

std::string readFileText(const std::string& path);
void writeFileText(const std::string& path, const std::string& text);

class HelperDaemon {
 public:
  // Why this mode cannot run here, or "" when it can.
  static std::string unavailableReason(DaemonMode mode);

  explicit HelperDaemon(DaemonMode mode);
  ~HelperDaemon();
  HelperDaemon(const HelperDaemon&) = delete;
  HelperDaemon& operator=(const HelperDaemon&) = delete;

  // Launches the daemon and waits until its socket accepts.
  void start(const std::vector<std::pair<std::string, std::string>>& env = {});
  struct Ended {
    int status = -1;
    std::string stderrText;
  };
  // Runs one more daemon on the same paths and waits for it to end.
  Ended runAnother();
  // SIGTERM, then waits; the exit status as waitpid reports it.
  int terminate();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  DaemonMode mode() const { return mode_; }
  uid_t daemonUid() const { return uid_; }
  // Supplementary groups of a prefixed daemon's user.
  void setDaemonGroups(std::vector<gid_t> groups) { groups_ = std::move(groups); }
  // RLIMIT_NOFILE that the daemon starts with.
  void setDescriptorLimit(rlim_t soft, rlim_t hard) { descriptorLimit_ = rlimit{soft, hard}; }
  std::string prefix() const { return prefix_; }
  std::string socketPath() const { return prefix_ + "/run/skelvan/helper.sock"; }
  std::string dataDir() const { return prefix_ + "/var/lib/orvandelconnect/run"; }
  std::string binDir() const { return prefix_ + "/opt/orvandelconnect/bin"; }
  std::string configPath() const { return prefix_ + "/etc/orvandelconnect/helper.conf"; }
  std::string dataFile(const std::string& name) const {
    return readFileText(dataDir() + "/" + name);
  }
  // Lines "<program>.events" that the engine stand-in recorded.
  std::vector<std::string> engineEvents(const std::string& program) const;
  // The pid of the engine's latest run, or -1.
  pid_t enginePid(const std::string& program) const;
  void removeEngines();
  // Writes a file for the daemon to find, owned by the daemon's user.
  void placeFile(const std::string& path, const std::string& text);

 private:
  pid_t launch(const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& errPath) const;
  void killLeftEngines();

  const DaemonMode mode_;
  std::string work_;
  std::string prefix_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<gid_t> groups_;
  std::optional<rlimit> descriptorLimit_;
  pid_t pid_ = -1;
};

class HelperClient {
 public:
  explicit HelperClient(const std::string& socketPath);
  ~HelperClient();
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  void sendFrame(const std::string& payload);
  void sendRaw(const std::string& bytes);
  // Ends the stream towards the daemon.
  void finishSending();
  // The next reply payload; events that arrive first are kept. nullopt on time-out or close.
  std::optional<std::string> request(const std::string& payload, Millis timeout = Millis(15000));
  // The next "EV" status text.
  std::optional<std::string> nextEvent(Millis timeout);
  // Bytes the daemon has sent that the client has not read yet.
  int queuedBytes() const;
  // True when the daemon ends the connection, without reading what it sent before.
  bool hungUpUnread(Millis timeout);
  // True when the daemon closes the connection without sending a single byte.
  bool closedWithoutReply(Millis timeout);
  void close();

 private:
  std::optional<std::string> readFrame(Millis timeout);
  bool fill(size_t size, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
  std::deque<std::string> events_;
};
