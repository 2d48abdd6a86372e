// orvandelconnect-helper: the root daemon behind the Unix socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "accept_loop.h"
#include "config.h"
#include "control.h"
#include "files.h"
#include "paths.h"
#include "peer_access.h"
#include "self_server.h"
#include "signal_thread.h"
#include "tunnel.h"
#include "wg_server.h"

namespace {

// The address starts zeroed and the copy leaves out the last byte, so the path is always
// terminated; a longer path is cut.
sockaddr_un socketAddress() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, kSocketPath.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// A daemon that accepts on the path is live; a file nobody listens behind is left over.
bool daemonAnswers(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answers;
}

}  // namespace

int main() {
  // Comes first because the socket address and the directories below are built from these paths.
  initPaths();
  const sockaddr_un addr = socketAddress();
  // Asked before the unlink further down, which would otherwise take the path away from a running
  // daemon.
  if (daemonAnswers(addr)) {
    std::fprintf(stderr,
                 "orvandelconnect-helper: a daemon already answers on %s; not starting another\n",
                 kSocketPath.c_str());
    return 1;
  }
  raiseDescriptorLimit();
  ensureDir(kDataDir, 0755);
  ensureDir(kRunDir, 0755);
  // New threads inherit the signal mask, so the blocking comes before the first thread is started.
  blockTerminationSignals();
  startSignalThread();

  g_config = loadHelperConfig(kConfigPath);
  const SocketAccess access = socketAccessFor(g_config.group);

  ::unlink(kSocketPath.c_str());
  // The old socket file has been removed by now, as bind fails on a path that exists.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    std::perror("socket");
    return 1;
  }
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("bind");
    return 1;
  }
  // Between bind, which creates the file, and listen, before which no client can connect: the
  // access bits are in place for the first connection.
  applySocketAccess(kSocketPath, access);
  if (::listen(listener, 16) != 0) {
    std::perror("listen");
    return 1;
  }

  Tunnel::shared().appendLog("helper",
                             "orvandelconnect-helper started, listening on " + kSocketPath);
  bootVpn();
  // Restoring can sleep and wait for processes, so it runs beside the accept loop instead of
  // delaying it.
  std::thread([] { SelfServer::shared().restoreIfWanted(); }).detach();
  std::thread([] { WgServer::shared().restoreIfWanted(); }).detach();

  acceptClients(listener, access);
}
