#include "signal_thread.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "tunnel.h"

namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockTerminationSignals() {
  const sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void startSignalThread() {
  std::thread([] {
    const sigset_t set = terminationSignals();
    int received = 0;
    while (sigwait(&set, &received) != 0) {
    }
    Tunnel::shared().stop("сигнал завершения");
    // Server modes keep running and the boot profile stays: the next start brings them back.
    ::_exit(0);
  }).detach();
}
