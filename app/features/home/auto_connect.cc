/*
 * Brings the tunnel up for the home screen and decides when to give up, wait or try again.
 * maybeAutoConnect guards the entry and turns the outcome of attempt() into state: a normal return
 * keeps whatever attempt() latched, two VPN errors end the arming, and other exceptions schedule a
 * retry. `done_` closes an arming, `busy_` keeps attempts from overlapping, and `connectedOnce_`
 * records that the tunnel was up; the rearm methods reopen the arming but start no attempt
 * themselves.
 */
#include "app/features/home/auto_connect.h"

#include <array>
#include <chrono>

#include "app/core/vpn/vpn_errors.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr const char* kTag = "AutoConnect";
// Waits before the retries of one arming: the first failure waits 3 s, the second 5 s, and after
// the sixth wait no more follow.
constexpr std::array<std::chrono::seconds, 6> kRetryDelays{3s, 5s, 8s, 13s, 20s, 30s};
constexpr auto kRearmGap = 15s;

std::string orNull(const std::optional<std::string>& text) { return text ? *text : "null"; }

std::string stateText(std::optional<VpnState> state) {
  return state ? std::string(vpnStateName(*state)) : "null";
}

}  // namespace

// Not awaited, which also lets the catch blocks call it, where co_await is not allowed.
void HomeAutoConnect::log(std::string line) {
  auto channel = scope_.container->read(vpnPlatformChannelProvider);
  ui::spawn(channel->appLog(kTag, std::move(line)));
}

ui::Task<void> HomeAutoConnect::maybeAutoConnect(std::optional<VpnState> statusOverride) {
  ui::ProviderContainer& c = *scope_.container;
  if (c.read(vpnStartupAutoconnectPendingProvider) || done_ || busy_) co_return;
  // Leaves `done_` unset, so a later call reads the setting again.
  if (!c.read(routingRepositoryProvider)->getAutoConnectOnLaunch()) {
    log("gate: тумблер «Автоподключение» выключен");
    co_return;
  }
  // No co_await lies between the check of `busy_` and this line, so a second call cannot slip in
  // between.
  busy_ = true;
  try {
    co_await attempt(statusOverride);
  } catch (const VpnOwnedByOtherAccount& e) {
    log("СДАЁМСЯ: VpnOwnedByOtherAccount(owner=" + e.ownerSlot() +
        ") — туннель под другим аккаунтом; кандидат в корень");
    done_ = true;
  } catch (const VpnPermissionDenied&) {
    log("СДАЁМСЯ: разрешение VPN не выдано (VpnPermissionDenied)");
    done_ = true;
  } catch (const std::exception& e) {
    log(std::string("ретрай: транзиентная ошибка: ") + e.what());
    scheduleRetry();
  }
  busy_ = false;
}

// A return without `done_` leaves the arming open for the next call but sets no timer; only an
// exception leads to a retry.
ui::Task<void> HomeAutoConnect::attempt(std::optional<VpnState> statusOverride) {
  ui::ProviderContainer& c = *scope_.container;
  auto repo = c.read(routingRepositoryProvider);
  auto channel = c.read(vpnPlatformChannelProvider);
  auto controller = c.read(vpnControllerProvider);

  // The start-up success may be outdated, so the live status decides. If the tunnel is down, the
  // flag is cleared and the attempt goes on.
  if (c.read(vpnStartupAutoconnectSucceededProvider)) {
    if (vpnIsUp(co_await channel->getStatus())) {
      connectedOnce_ = done_ = true;
      co_return;
    }
    c.read(vpnStartupAutoconnectSucceededProvider.notifier())->setState(false);
  }
  if ((co_await channel->getBootVpn()).enabled) {
    done_ = true;
    log("gate: VPN до входа пользователя управляется системной службой");
    co_return;
  }
  bool manualStop = co_await channel->isUserStopped();
  if (!manualStop) manualStop = repo->getManualStop();
  if (controller->stoppedThisRun()) {
    log("gate: «Отключить» нажато в ЭТОМ запуске — не поднимаем");
    co_return;
  }
  // A manual stop counts only after a connection in this session. One left from an earlier run
  // does not block the connection at launch.
  if (connectedOnce_ && manualStop) {
    log("gate: ручной стоп в этом сеансе (уже подключались) — уважаем");
    co_return;
  }
  const std::optional<std::string> selection = c.read(defaultServerIdProvider);
  if (!selection) {
    log("gate: сервер ещё не выбран (defaultId=null) — ретрай позже");
    co_return;
  }

  const std::string active = repo->getOrCreateClientId();
  const std::optional<std::string> owner = repo->getVpnOwnerSlot();
  const std::optional<VpnState> status = statusOverride ? statusOverride : vpnStatusNow(c);
  log("вход: status=" + stateText(status) + " active=" + active + " owner=" + orNull(owner) +
      " default=" + *selection + " manualStop=" + (manualStop ? "true" : "false"));
  if (status == VpnState::connected || status == VpnState::paused) {
    log("итог: уже подключено (status=" + stateText(status) + ", owner=" + orNull(owner) +
        ") — латчим");
    connectedOnce_ = done_ = true;
    co_return;
  }
  if (status == VpnState::connecting) {
    log("ждём: подъём в процессе (status=connecting) — перепроверим");
    co_return;
  }
  log("старт: connect(freshConfig:true) под слотом " + active);
  ConnectOptions fresh{.freshConfig = true};
  // An exception here skips the latching below and reaches maybeAutoConnect.
  co_await controller->connect(std::move(fresh));
  log("итог: старт туннеля инициирован — латчим успех");
  connectedOnce_ = done_ = true;
  retryIndex_ = 0;
}

void HomeAutoConnect::scheduleRetry() {
  if (done_ || retryIndex_ >= kRetryDelays.size()) return;
  const auto wait = kRetryDelays[retryIndex_++];
  retryTimer_.cancel();
  // The callback checks its own copy of the alive flag before it touches `this`. The retry passes
  // no status override, so it uses the state reported by then.
  retryTimer_ = ui::Timer::oneShot(wait, [this, alive = scope_.alive] {
    if (*alive) ui::spawn(maybeAutoConnect());
  });
}

void HomeAutoConnect::rearmIfNeverConnected(ui::TimePoint now) {
  if (connectedOnce_ || !done_) return;
  // The first rearm passes at once; after that, a gap of exactly 15 s is still too short.
  if (lastRearm_ && now - *lastRearm_ <= kRearmGap) return;
  lastRearm_ = now;
  done_ = false;
  retryIndex_ = 0;
}

void HomeAutoConnect::rearm() {
  done_ = connectedOnce_ = false;
  retryIndex_ = 0;
  // Cleared too, so that the next attempt does not start from the old start-up success.
  scope_.container->read(vpnStartupAutoconnectSucceededProvider.notifier())->setState(false);
}

ui::Task<void> seedAutostartAfterFirstConnect(ui::ProviderContainer& container) {
  auto repo = container.read(routingRepositoryProvider);
  if (repo->getAutostartSeeded()) co_return;
  // Stored before the switch is set, so a failure there does not cause a second seeding. The
  // container is held by reference and must outlive this task.
  co_await repo->setAutostartSeeded();
  if (!container.read(launchOnBootProvider)) {
    co_await container.read(launchOnBootProvider.notifier())->set(true);
  }
}

}  // namespace app
