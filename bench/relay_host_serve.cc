// The relay host's stand-in in a process of its own, for the relay benchmarks:
// relay_host_serve <CA file to write>. Prints "relay 127.0.0.1:<port>", then serves until
// SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <fstream>

#include "tests/support/fake_relay_host.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <CA file to write>\n", argv[0]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::ofstream(argv[1]) << test_support::testCa().certificatePem();
  test_support::FakeRelayHost relay;
  std::printf("relay %s\n", relay.address().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
