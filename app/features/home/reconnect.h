#pragma once

// Brings back a tunnel that the app brought up and that dropped, after a delay that grows with
// every drop until the tunnel connects again or the selection changes.

#include "app/features/home/home_run_scope.h"
#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace app {

class HomeReconnect {
 public:
  explicit HomeReconnect(HomeRunScope scope) : scope_(std::move(scope)) {}
  HomeReconnect(const HomeReconnect&) = delete;
  HomeReconnect& operator=(const HomeReconnect&) = delete;

  ui::AliveFlag aliveFlag() const { return scope_.alive; }

  // The tunnel dropped. One reconnect is pending at a time.
  void schedule();
  // The tunnel connected, or the selection changed: the next drop waits the shortest delay.
  void reset();
  void cancel() { timer_.cancel(); }

 private:
  ui::Task<void> reconnect();

  HomeRunScope scope_;
  std::size_t attempt_ = 0;
  ui::Timer timer_;
};

}  // namespace app
