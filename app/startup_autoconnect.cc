/*
 * Connects the VPN at launch through a bounded series of passes. The starter checks the setting,
 * marks the attempt as pending and spawns the loop; a tunnel already run by the boot service ends
 * it at once as a success. Otherwise a pass checks that connecting is still wanted and needed,
 * connects, and polls for confirmation. Its outcome decides whether the loop goes on, and two
 * providers, pending and succeeded, show the result to the rest of the app.
 */
#include "app/startup_autoconnect.h"

#include <array>
#include <chrono>

#include "app/core/vpn/vpn_errors.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTag = "AutoConnect";
constexpr int kPasses = 8;
// One fewer than the passes, as the first starts without a wait; together they add 139 s.
constexpr std::array<std::chrono::seconds, kPasses - 1> kWaits{3s, 5s, 8s, 13s, 20s, 30s, 60s};
constexpr int kPolls = 6;
constexpr auto kPollGap = 2s;
constexpr auto kFirstStateLimit = 8s;

// Connecting and paused count as up too, so a tunnel on its way or held by a pause is not started
// again.
bool isUp(VpnState state) {
  return state == VpnState::connected || state == VpnState::connecting || state == VpnState::paused;
}

ui::Task<VpnState> statusOrDisconnected(VpnPlatformChannel& channel) {
  try {
    co_return co_await channel.getStatus();
  } catch (...) {
    co_return VpnState::disconnected;
  }
}

// The first pass takes the state the program pushes; later ones ask for it.
ui::Task<VpnState> readState(ui::ProviderContainer& container, VpnPlatformChannel& channel,
                             bool firstPass) {
  if (!firstPass) co_return co_await statusOrDisconnected(channel);
  // Held until this coroutine ends, so the provider has a listener throughout the wait.
  auto keepListening = container.listen(vpnStatusProvider, [](auto*, auto&) {});
  try {
    co_return co_await ui::timeout(container.read(vpnStatusProvider.future()), kFirstStateLimit);
  } catch (...) {
  }
  // Reached when the stream stays silent for the whole limit or fails.
  co_return co_await statusOrDisconnected(channel);
}

}  // namespace

// The spawned loop keeps the reference, so the container must outlive it.
void startVpnAutoconnectBeforeUi(ui::ProviderContainer& container) {
  if (!container.read(routingRepositoryProvider)->getAutoConnectOnLaunch()) return;
  // Set before the spawn, so that whoever reads the provider right after this call already sees
  // the attempt.
  container.read(vpnStartupAutoconnectPendingProvider.notifier())->setState(true);
  ui::spawn(runVpnAutoconnectBeforeUi(container));
}

namespace {

// Both up and stop end the loop; up alone also sets the succeeded provider.
enum class Outcome { up, retry, stop };
struct PassResult {
  Outcome outcome;
  std::string log;  // empty: nothing to say
};

ui::Task<PassResult> connectAndConfirm(VpnController& controller, VpnPlatformChannel& channel,
                                       bool& attempted) {
  try {
    ConnectOptions options{.freshConfig = true, .userInitiated = false};
    co_await controller.connect(std::move(options));
    // Set once connect has returned, so a connect that throws leaves it as it was.
    attempted = true;
    for (int poll = 0; poll < kPolls; ++poll) {
      co_await ui::delay(kPollGap);
      // An error from this query goes to the handlers below: it ends the polls early and gives a
      // retry.
      if (isUp(co_await channel.getStatus())) co_return PassResult{Outcome::up, {}};
    }
    co_return PassResult{Outcome::retry, "startup: VPN не подтвердил connecting; повторю попытку"};
  } catch (const VpnPermissionDenied&) {
    co_return PassResult{Outcome::stop, "startup: VPN-разрешение ожидает действия пользователя"};
  } catch (const std::exception& e) {
    co_return PassResult{Outcome::retry, std::string("startup retry: ") + e.what()};
  }
}

ui::Task<PassResult> runPass(ui::ProviderContainer& container, int pass, bool& attempted) {
  auto repo = container.read(routingRepositoryProvider);
  auto channel = container.read(vpnPlatformChannelProvider);
  auto controller = container.read(vpnControllerProvider);
  // Read afresh in every pass, because the user may switch the setting off or stop the VPN during
  // a wait.
  if (!repo->getAutoConnectOnLaunch() || controller->stoppedThisRun()) {
    co_return PassResult{Outcome::stop, {}};
  }
  // Asked only after a connect of this loop has returned, so a user stop recorded earlier does not
  // hold back the first attempt.
  if (attempted && co_await channel->isUserStopped()) co_return PassResult{Outcome::stop, {}};
  if (isUp(co_await readState(container, *channel, pass == 1))) {
    co_return PassResult{Outcome::up, {}};
  }
  // Retried rather than stopped, as a server may be selected by the time of a later pass.
  if (!container.read(defaultServerIdProvider)) {
    co_return PassResult{Outcome::retry, "startup: defaultServerId=null; повторю проверку без UI"};
  }
  co_return co_await connectAndConfirm(*controller, *channel, attempted);
}

ui::Task<bool> bootVpnEnabled(VpnPlatformChannel& channel) {
  try {
    co_return (co_await channel.getBootVpn()).enabled;
  } catch (...) {
    co_return false;  // no helper to ask: as if boot VPN were off
  }
}

}  // namespace

ui::Task<void> runVpnAutoconnectBeforeUi(ui::ProviderContainer& container) {
  auto pending = container.read(vpnStartupAutoconnectPendingProvider.notifier());
  auto succeeded = container.read(vpnStartupAutoconnectSucceededProvider.notifier());
  auto channel = container.read(vpnPlatformChannelProvider);
  if (co_await bootVpnEnabled(*channel)) {
    succeeded->setState(true);
    auto logged = channel->appLog(kTag, "startup: системная boot-служба уже управляет VPN");
    co_await std::move(logged);
    pending->setState(false);
    co_return;
  }
  bool attempted = false;
  for (int pass = 1; pass <= kPasses; ++pass) {
    // Pass 2 takes index 0, 3 s, and pass 8 takes index 6, 60 s.
    if (pass > 1) co_await ui::delay(kWaits[pass - 2]);
    PassResult result{Outcome::stop, {}};
    try {
      result = co_await runPass(container, pass, attempted);
    } catch (const std::exception& e) {
      // An error that escapes the pass, say from reading a provider, ends the loop instead of
      // being retried.
      result = {Outcome::stop, std::string("startup autoconnect failed: ") + e.what()};
    }
    if (result.outcome == Outcome::up) succeeded->setState(true);
    if (!result.log.empty()) {
      auto logged = channel->appLog(kTag, result.log);
      co_await std::move(logged);
    }
    if (result.outcome != Outcome::retry) break;
  }
  // Cleared after succeeded is set, so whoever sees pending drop can already read the final
  // result.
  pending->setState(false);
}

}  // namespace app
