/*
 * Runs the home screen's background work from four kinds of trigger: the first frame, two periodic
 * timers, the return to the foreground and changes in the watched providers. The triggers lead to
 * three helpers, made in initState from one scope, that connect, reconnect and probe. A status
 * report goes through statusChanged, which resets, cancels or schedules the reconnect; a resume or
 * a refresh tick first settles the real state in reconcileVpnOnResume and then lets the automatic
 * connection act on it. The helpers have to exist before a timer or listener fires, and dispose
 * stops what could still call back.
 */
#include "app/features/home/home_screen.h"

#include <chrono>

#include "app/core/diagnostics/ui_self_heal_scope.h"
#include "app/features/home/account_upkeep.h"
#include "app/features/home/auto_connect.h"
#include "app/features/home/device_registration.h"
#include "app/features/home/health_probe.h"
#include "app/features/home/home_layout.h"
#include "app/features/home/managed_servers.h"
#include "app/features/home/overlay_actions.h"
#include "app/features/home/reconnect.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/app/app.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/overlay/message_bar.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshInterval = 120s;
constexpr auto kHealthInterval = 5s;
// The time reconcileVpnOnResume gives a fresh status report before it goes by the answer to
// getStatus.
constexpr auto kSettledStatusLimit = 8s;

// A missing value and one without a state both become none, which differs from each VpnState, so a
// first report of connected counts as a change in statusChanged.
std::optional<VpnState> stateOf(const ui::AsyncValue<VpnState>* status) {
  if (!status) return std::nullopt;
  if (const VpnState* state = status->valueOrNull()) return *state;
  return std::nullopt;
}

class HomeScreenState : public ui::ConsumerState<HomeScreen> {
 public:
  void initState() override {
    ui::ProviderContainer& c = ref().container();
    scope_ = HomeRunScope{&c, aliveFlag()};
    autoConnect_ = std::make_unique<HomeAutoConnect>(scope_);
    reconnect_ = std::make_unique<HomeReconnect>(scope_);
    health_ = std::make_unique<HealthProbe>(scope_, [this](HealNotice n) { showHealSnack(n); });

    installServerPingReport(c);
    ui::addPostFrameCallback(*this, [this] { ui::spawn(firstFrameWork()); });
    refreshTimer_ = ui::Timer::periodic(kRefreshInterval, [this] { refreshTick(); });
    healthTimer_ = ui::Timer::periodic(kHealthInterval, [this] {
      if (connected()) ui::spawn(health_->scheduleHealthProbe());
    });
    lifecycle_ = std::make_unique<ui::AppLifecycleListener>(
        ui::View::of(context()), ui::View::LifecycleListener{.onStateChange = [this](auto state) {
          if (state == ui::AppLifecycleState::resumed) returnedToForeground();
        }});
  }

  // The timer and lifecycle callbacks hold `this`, so they end before the state does; a pending
  // reconnect and a connection retry are called off with them.
  void dispose() override {
    refreshTimer_.cancel();
    healthTimer_.cancel();
    reconnect_->cancel();
    autoConnect_->cancelRetry();
    lifecycle_.reset();
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    listenToSelectionAndStatus();
    return HomeLayout();
  }

 private:
  bool connected() { return vpnStatusNow(ref().container()) == VpnState::connected; }

  // Awaited steps end before the next one starts; the others only start.
  ui::Task<void> firstFrameWork() {
    ui::spawn(consumeSharedItems(ui::SafeContext(context())));
    ui::spawn(maybeNotifySystemMessage(scope_));
    syncOverlays();
    // Awaited, so the session settings have been sent before the tunnel may start.
    co_await pushStartupSettings();
    co_await maybeRegisterDevice(scope_, deviceRegisterTried_);
    ui::spawn(maybeFixLocalDeviceName(scope_));
    probeServerPings(scope_);
    // Stands between registration and server sync: the device is registered before the connect,
    // and the server list is fetched only once the attempt has returned.
    co_await autoConnect_->maybeAutoConnect();
    co_await syncManagedServers(scope_);
    kickSlotAutostart(scope_);
    co_await syncNonActiveSlotAccounts(scope_);
    maybeSyncFolders(scope_);
    // The awaited steps may have taken a while, so the state is read afresh here.
    if (connected()) ui::spawn(health_->scheduleHealthProbe());
    ui::spawn(seedRuBypassApps(scope_));
    ui::spawn(consumeOverlayAction(ui::SafeContext(context())));
  }

  // Nothing is awaited here, so a slow step does not hold up the others; only the folder sync
  // waits, for the slot accounts, in a task of its own.
  void refreshTick() {
    ui::spawn(syncManagedServers(scope_));
    probeServerPings(scope_);
    ui::spawn(reconcileVpnOnResume());
    kickSlotAutostart(scope_);
    ui::spawn(syncOtherSlotsThenFolders());
    if (connected()) ui::spawn(health_->scheduleHealthProbe());
  }

  ui::Task<void> syncOtherSlotsThenFolders() {
    co_await syncNonActiveSlotAccounts(scope_);
    maybeSyncFolders(scope_);
  }

  void returnedToForeground() {
    ui::ProviderContainer& c = ref().container();
    ui::spawn(syncManagedServers(scope_));
    probeServerPings(scope_);
    // Comes before the reconcile, which ends in a connection attempt that a latch still set would
    // stop.
    autoConnect_->rearmIfNeverConnected(ui::Loop::current().now());
    ui::spawn(reconcileVpnOnResume());
    kickSlotAutostart(scope_);
    if (c.read(routingRepositoryProvider)->isAutoUpdateEnabled()) c.invalidate(updateCheckProvider);
    syncOverlays();
    ui::spawn(consumeOverlayAction(ui::SafeContext(context())));
    ui::spawn(consumeSharedItems(ui::SafeContext(context())));
    ui::spawn(maybeNotifySystemMessage(scope_));
  }

  void syncOverlays() {
    ui::ProviderContainer& c = ref().container();
    ui::spawn(c.read(floatingButtonProvider.notifier())->syncOverlay());
    ui::spawn(c.read(remoteFloatingButtonProvider.notifier())->syncOverlay());
    ui::spawn(c.read(screenshotButtonProvider.notifier())->syncOverlay());
    ui::spawn(c.read(notesButtonProvider.notifier())->syncOverlay());
    ui::spawn(c.read(voiceButtonProvider.notifier())->syncOverlay());
    ui::spawn(c.read(textNoteButtonProvider.notifier())->syncOverlay());
  }

  // The program keeps these only for the running session: they are told again at every start.
  ui::Task<void> pushStartupSettings() {
    ui::ProviderContainer& c = ref().container();
    auto repo = c.read(routingRepositoryProvider);
    auto channel = c.read(vpnPlatformChannelProvider);
    // Each call is awaited before the next goes out, which fixes the order the program sees.
    co_await channel->setShowNotification(repo->getShowNotification());
    co_await channel->setLaunchOnBoot(repo->getLaunchOnBoot());
    co_await channel->setLaunchMinimized(repo->getLaunchMinimized());
    co_await channel->scheduleAutoUpdate(repo->isAutoUpdateEnabled());
  }

  // Settles the tunnel's state in three stages, each replacing the one before if it succeeds: the
  // last report, the program's answer to getStatus, then a fresh report from the status stream. If
  // getStatus says disconnected and the stream stays silent, settled is still disconnected after 8
  // s and the attempt runs with that.
  ui::Task<void> reconcileVpnOnResume() {
    ui::ProviderContainer& c = ref().container();
    // Leaves the startup connection alone while it is pending; a later refresh tick or foreground
    // return comes back here.
    if (c.read(vpnStartupAutoconnectPendingProvider)) co_return;
    auto channel = c.read(vpnPlatformChannelProvider);
    VpnState first = vpnStatusNow(c).value_or(VpnState::disconnected);
    try {
      first = co_await channel->getStatus();
    } catch (const std::exception&) {
      // The last state reported stands.
    }
    // Has to precede the read of the future below, which would otherwise be met by the report
    // already held.
    c.invalidate(vpnStatusProvider);
    VpnState settled = first;
    try {
      settled = co_await ui::timeout(c.read(vpnStatusProvider.future()), kSettledStatusLimit);
    } catch (const std::exception&) {
      // No fresh report in time: the program's answer stands.
    }
    if (settled == VpnState::disconnected || settled == VpnState::error) {
      // The program is asked only when the controller knows of no stop in this run.
      bool stoppedByUser = c.read(vpnControllerProvider)->stoppedThisRun();
      if (!stoppedByUser) stoppedByUser = co_await channel->isUserStopped();
      if (c.read(routingRepositoryProvider)->getAutoConnectOnLaunch() && !stoppedByUser) {
        // Opens a new series of attempts after one that has run out, but only for a tunnel that is
        // down, wanted at launch and not stopped by the user.
        autoConnect_->rearm();
      }
    }
    co_await autoConnect_->maybeAutoConnect(settled);
  }

  void listenToSelectionAndStatus() {
    using Selection = std::optional<std::string>;
    ref().listen(defaultServerIdProvider, [this](const Selection*, const Selection& next) {
      // A cleared selection gives nothing to connect to.
      if (!next) return;
      afterProviderFlush(*this, [this] { ui::spawn(autoConnect_->maybeAutoConnect()); });
    });
    ref().listen(vpnStatusProvider, [this](const ui::AsyncValue<VpnState>* previous,
                                           const ui::AsyncValue<VpnState>& next) {
      // Both states are copied out now, because the deferred callback must not rely on `previous`
      // and `next` outliving this call.
      afterProviderFlush(*this, [this, before = stateOf(previous), now = stateOf(&next)] {
        statusChanged(before, now);
      });
    });
    ref().listen(defaultServerIdProvider, [this](const Selection* previous, const Selection& next) {
      // Setting the same selection again keeps the counters. A real change, also to none, clears
      // the failures, the reconnect delay and the automatic attempt, which belong to the selection
      // left behind.
      if (previous && *previous == next) return;
      afterProviderFlush(*this, [this] {
        health_->resetFailures();
        reconnect_->reset();
        ref().read(vpnRotationProvider)->resetAutoAttempt();
      });
    });
  }

  // Connecting and none have no branch, so a pending reconnect survives them: error, connecting,
  // disconnected still leads to one reconnect, timed from the error.
  void statusChanged(std::optional<VpnState> before, std::optional<VpnState> now) {
    if (now == VpnState::connected) {
      reconnect_->reset();
      // A repeated report of connected must not move the moment the connection began.
      if (before != VpnState::connected) health_->connectedAt(ui::Loop::current().now());
      ui::spawn(health_->scheduleHealthProbe());
      ui::spawn(seedAutostartAfterFirstConnect(ref().container()));
    } else if (now == VpnState::paused) {
      // A paused tunnel is not a dropped one, so a reconnect still pending is called off.
      reconnect_->cancel();
    } else if (now == VpnState::error || now == VpnState::disconnected) {
      reconnect_->schedule();
    }
  }

  // Only in the foreground, and only the latest one.
  void showHealSnack(HealNotice notice) {
    if (ui::View::of(context()).lifecycleState() != ui::AppLifecycleState::resumed) return;
    const auto* texts = ui::Localizations::of<AppLocalizations>(context());
    std::string text;
    switch (notice) {
      case HealNotice::whitelistSwitch:
        text = texts->homeWhitelistSwitch();
        break;
      case HealNotice::noConnectionTrying:
        text = texts->homeNoConnectionTrying();
        break;
      case HealNotice::foundFaster:
        text = texts->homeFoundFaster();
        break;
    }
    ui::MessageBars& bars = ui::MessageBars::of(context());
    bars.removeAll();
    bars.show({.content = ui::Text(text)});
  }

  // Declared before the helpers made from it, so it is destroyed after them.
  HomeRunScope scope_;
  bool deviceRegisterTried_ = false;
  std::unique_ptr<HomeAutoConnect> autoConnect_;
  std::unique_ptr<HomeReconnect> reconnect_;
  std::unique_ptr<HealthProbe> health_;
  std::unique_ptr<ui::AppLifecycleListener> lifecycle_;
  ui::Timer refreshTimer_;
  ui::Timer healthTimer_;
};

}  // namespace

std::unique_ptr<ui::StateBase> HomeScreen::createState() const {
  return std::make_unique<HomeScreenState>();
}

}  // namespace app
