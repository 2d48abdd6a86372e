/*
 * Accepts clients on a listening socket without ever returning and gives each admitted one a
 * detached thread. A connection has to pass the peer check and then the limit on clients; one that
 * fails either is closed at once. When descriptors or memory run out the loop pauses instead of
 * spinning. A separate function lifts the soft limit on open files to the hard one.
 */
#include "accept_loop.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "dispatch.h"
#include "tunnel.h"

namespace {

constexpr auto kOutOfDescriptorsPause = std::chrono::milliseconds(100);

bool outOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void log(const std::string& text) { Tunnel::shared().appendLog("helper", text); }

}  // namespace

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void acceptClients(int listener, const SocketAccess& access) {
  // Static, so that every call, whichever listener it serves, counts against the same limit.
  static std::atomic<int> clients = 0;
  // One line per spell, however many attempts it turns away.
  bool paused = false;
  bool full = false;
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (!outOfDescriptors(errno)) continue;
      if (!paused) log("out of file descriptors: accepting paused");
      paused = true;
      // The waiting connections stay in the backlog until a client leaves.
      std::this_thread::sleep_for(kOutOfDescriptorsPause);
      continue;
    }
    paused = false;
    if (!peerAllowed(fd, access)) {
      ::close(fd);
      continue;
    }
    if (clients.load() >= kMaxClients) {
      if (!full) {
        log("too many clients (" + std::to_string(kMaxClients) +
            " connected): new connections refused");
      }
      full = true;
      ::close(fd);
      continue;
    }
    full = false;
    // Counted before the thread starts, so the next check of the limit already includes this
    // client.
    ++clients;
    std::thread([fd] {
      handleClient(fd);
      --clients;
    }).detach();
  }
}
