#pragma once

// The home screen's automatic connection: once per arming, when the active slot wants the
// tunnel up at launch, with retries after transient errors. It never runs while the start-up
// connection of the app still runs.

#include <optional>
#include <string>

#include "app/core/vpn/vpn_state.h"
#include "app/features/home/home_run_scope.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"
#include "ui/loop/time.h"

namespace app {

class HomeAutoConnect {
 public:
  explicit HomeAutoConnect(HomeRunScope scope) : scope_(std::move(scope)) {}
  HomeAutoConnect(const HomeAutoConnect&) = delete;
  HomeAutoConnect& operator=(const HomeAutoConnect&) = delete;

  ui::AliveFlag aliveFlag() const { return scope_.alive; }

  // Ends when the attempt has ended; returns at once while another one runs. `statusOverride`
  // takes the place of the last reported state.
  ui::Task<void> maybeAutoConnect(std::optional<VpnState> statusOverride = std::nullopt);

  // A return to the foreground: an arming that never brought the tunnel up may try again, but
  // not more often than every 15 s.
  void rearmIfNeverConnected(ui::TimePoint now);
  // The tunnel is down and nobody stopped it: everything starts again from the first try.
  void rearm();
  void cancelRetry() { retryTimer_.cancel(); }

 private:
  void scheduleRetry();
  void log(std::string line);
  ui::Task<void> attempt(std::optional<VpnState> statusOverride);

  HomeRunScope scope_;
  bool connectedOnce_ = false;
  bool done_ = false;
  bool busy_ = false;
  std::size_t retryIndex_ = 0;
  ui::Timer retryTimer_;
  std::optional<ui::TimePoint> lastRearm_;
};

// Turns launch at login on after the first connection ever made on this device; once per
// device, so that a user who turns it off later is not overruled.
ui::Task<void> seedAutostartAfterFirstConnect(ui::ProviderContainer& container);

}  // namespace app
