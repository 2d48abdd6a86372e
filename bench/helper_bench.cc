// The helper daemon over its real socket: STATUS round trips on one and on 16 parallel
// connections, and the daemon's resident memory when idle.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A daemon under a private root; run as "nobody" when the benchmark runs as root, since a root
// daemon ignores the prefix.
class Daemon {
 public:
  Daemon() {
    char tmpl[] = "/tmp/helper-bench-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    // The root is handed over before the fork, so the daemon can create its files there after
    // giving up root.
    if (::geteuid() == 0 && ::chown(root_.c_str(), 65534, 65534) != 0) root_.clear();
    const std::string env = "SKELVAN_HELPER_ROOT=" + root_;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(120);
      char* argv[] = {const_cast<char*>(HELPER_DAEMON_PATH), nullptr};
      char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
      ::execve(argv[0], argv, envp);
      ::_exit(127);
    }
    // Waits up to about 5 s for the socket to accept. Running out of tries raises nothing here;
    // callers learn of it when connect() returns -1.
    for (int i = 0; i < 500 && !connectable(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits for the daemon to exit before removing its root, so it is not running while its files
  // disappear.
  ~Daemon() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(root_);
  }

  std::string socketPath() const { return root_ + "/run/skelvan/helper.sock"; }

  long rssKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  // The caller owns the returned descriptor and must close it; -1 means no connection.
  int connect() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath().c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

 private:
  bool connectable() const {
    const int fd = connect();
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  std::string root_;
  pid_t pid_ = -1;
};

// Built on first use, and only once even when 16 benchmark threads arrive together; the daemon is
// stopped at process exit.
Daemon& sharedDaemon() {
  static Daemon daemon;
  return daemon;
}

bool statusRoundTrip(int fd) {
  // A four-byte length, low byte first, then the six letters. The explicit size of 10 is needed
  // because the zero bytes would end a plain C string.
  static const std::string frame("\x06\x00\x00\x00STATUS", 10);
  if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    return false;
  char reply[64];
  size_t have = 0;
  // Only the length header is wanted at first. Once it is in, the target grows to the whole reply:
  // a length of 20 makes it 24. A reply may arrive in several pieces.
  size_t want = 4;
  while (have < want) {
    const ssize_t n = ::recv(fd, reply + have, sizeof reply - have, 0);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
    if (have >= 4) want = 4 + (static_cast<unsigned char>(reply[0]) | reply[1] << 8);
  }
  return true;
}

void BM_StatusRoundTrip(benchmark::State& state) {
  // Each benchmark thread opens its own connection, so replies cannot mix between threads.
  const int fd = sharedDaemon().connect();
  if (fd < 0) {
    state.SkipWithError("daemon not reachable");
    return;
  }
  for (auto _ : state) {
    if (!statusRoundTrip(fd)) {
      state.SkipWithError("connection lost");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
// Wall time counts because the daemon's work happens in another process, outside this one's CPU
// time.
BENCHMARK(BM_StatusRoundTrip)->UseRealTime();
BENCHMARK(BM_StatusRoundTrip)->Threads(16)->UseRealTime();

void BM_IdleRss(benchmark::State& state) {
  // A new daemon, so memory left from the round trips does not count, with 200 ms to settle.
  Daemon fresh;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : state) benchmark::DoNotOptimize(fresh.rssKib());
  state.counters["rss_kib"] = static_cast<double>(fresh.rssKib());
}
BENCHMARK(BM_IdleRss)->Iterations(1);

}  // namespace
