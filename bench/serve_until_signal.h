#pragma once

// For the serving programs of the benchmarks: runs the loop until SIGINT or SIGTERM.

#include <csignal>
#include <thread>

#include "ui/loop/loop.h"

inline void serveUntilSignal(ui::Loop& loop) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread waiter([&loop, signals] {
    int received = 0;
    sigwait(&signals, &received);
    loop.stop();
  });
  waiter.detach();
  loop.run();
}
