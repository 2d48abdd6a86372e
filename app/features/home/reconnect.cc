/*
 * Arms a one-shot timer when the tunnel drops and reconnects when it fires, either through the
 * rotation for an automatic or group selection or directly for a chosen server. The wait grows
 * through a table with each armed try until reset() starts it over. The wish for a tunnel is
 * checked both when arming and when firing, since it can change during the wait.
 */
#include "app/features/home/reconnect.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "app/core/vpn/server_selection.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::chrono::seconds, 4> kDelays{5s, 10s, 30s, 60s};

}  // namespace

void HomeReconnect::schedule() {
  ui::ProviderContainer& c = *scope_.container;
  if (timer_.isActive()) return;
  if (c.read(vpnControllerProvider)->tunnelUnwanted()) return;
  if (c.read(defaultServerIdProvider) == kDirectSelection) return;
  // Successive tries wait 5, 10, 30 and 60 seconds, and the minimum holds the index at 3, so later
  // ones stay at 60.
  const auto wait = kDelays[std::min(attempt_, kDelays.size() - 1)];
  ++attempt_;
  // The flag is captured on its own so that it can be read before `this` is touched.
  timer_ = ui::Timer::oneShot(wait, [this, alive = scope_.alive] {
    if (*alive) ui::spawn(reconnect());
  });
}

void HomeReconnect::reset() {
  attempt_ = 0;
  timer_.cancel();
}

ui::Task<void> HomeReconnect::reconnect() {
  ui::ProviderContainer& c = *scope_.container;
  auto controller = c.read(vpnControllerProvider);
  if (vpnIsUp(vpnStatusNow(c)) || controller->tunnelUnwanted()) co_return;
  try {
    if (co_await c.read(vpnPlatformChannelProvider)->isUserStopped()) co_return;
    const std::optional<std::string> selection = c.read(defaultServerIdProvider);
    if (isAutoOrGroupServerId(selection)) {
      auto rotation = c.read(vpnRotationProvider);
      co_await rotation->reconnectAvoiding(controller->lastAutoResolvedId(),
                                           groupOfServerId(selection));
    } else {
      ConnectOptions quiet{.userInitiated = false};
      co_await controller->connect(std::move(quiet));
    }
  } catch (const std::exception&) {
    // The next drop arms the next try.
  }
}

}  // namespace app
