/*
 * Probes a connected tunnel and works through remedies when traffic does not get through. A
 * scheduled call passes the selection check, waits for the tunnel to settle, then tests plain
 * internet access before the tunnel and Telegram. A healthy result records the server in use and
 * resets the rotation; a bad one goes to healing, which stops at the first remedy that works. The
 * failure count carries over from one probe to the next, while the busy flags keep overlapping
 * runs out across the suspensions.
 */
#include "app/features/home/health_probe.h"

#include <chrono>

#include "app/core/routing/tunnel_probes.h"
#include "app/core/vpn/server_selection.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/auto_choice_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/state/provider_container.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 3s;
// Applies to one try; with the second try the internet check may take up to 8 s.
constexpr auto kCheckLimit = 4s;
constexpr auto kGraceAfterConnect = 22s;
constexpr int kFailedHealsBeforeReconnect = 3;

// The callable is taken by value so that it lives in this coroutine's frame: a coroutine lambda
// reaches its captures through the lambda object, which would otherwise be gone after the first
// suspension. Exceptions not derived from std::exception still pass through.
template <class F>
ui::Task<bool> falseOnError(F check) {
  try {
    co_return co_await check();
  } catch (const std::exception&) {
    co_return false;
  }
}

// The returned tasks use `this`, so the caller has to hold the object until they finish.
class TunnelHealthChecks final : public HealthChecks {
 public:
  TunnelHealthChecks(std::shared_ptr<TunnelProbes> probes,
                     std::shared_ptr<platform::http::HttpClient> http)
      : probes_(std::move(probes)), http_(std::move(http)) {}

  ui::Task<bool> probeInternet() override {
    return falseOnError([this]() -> ui::Task<bool> {
      platform::http::HttpRequest request;
      request.url = kConnectivityCheckUrl;
      request.timeLimit = std::chrono::duration_cast<ui::Duration>(kCheckLimit);
      const platform::http::HttpResponse response = co_await http_->send(std::move(request));
      co_return response.status == 204 || response.status == 200;
    });
  }
  ui::Task<bool> probeTunnelAlive() override {
    return falseOnError([this] { return probes_->probeTunnelAlive(); });
  }
  ui::Task<bool> probeTelegramViaTunnel() override {
    return falseOnError([this] { return probes_->probeTelegramViaTunnel(); });
  }
  ui::Task<bool> probeAltCandidateWorks(int index) override {
    return falseOnError([this, index] { return probes_->probeAltCandidateWorks(index); });
  }

 private:
  std::shared_ptr<TunnelProbes> probes_;
  std::shared_ptr<platform::http::HttpClient> http_;
};

enum class Check { internet, tunnel, telegram };

ui::Task<bool> run(HealthChecks& checks, Check check) {
  switch (check) {
    case Check::internet:
      return checks.probeInternet();
    case Check::tunnel:
      return checks.probeTunnelAlive();
    case Check::telegram:
      return checks.probeTelegramViaTunnel();
  }
  throw std::logic_error("unknown check");
}

// One more try after a failure. Plain arguments: g++ 12 destroys a temporary with a
// destructor in a co_await expression twice.
ui::Task<bool> eitherOfTwo(HealthChecks& checks, Check check) {
  const bool first = co_await run(checks, check);
  if (first) co_return true;
  // The second try follows at once, with no pause, and its answer is final.
  const bool second = co_await run(checks, check);
  co_return second;
}

}  // namespace

const ui::Provider<std::shared_ptr<HealthChecks>> healthChecksProvider([](ui::Ref& ref) {
  return std::shared_ptr<HealthChecks>(std::make_shared<TunnelHealthChecks>(
      ref.watch(tunnelProbesProvider), ref.watch(httpClientProvider)));
});

ui::Task<void> HealthProbe::scheduleHealthProbe() {
  if (busy_) co_return;
  // With any other selection there is no automatic choice to revise, so nothing is probed or
  // switched.
  if (!isAutoOrGroupServerId(scope_.container->read(defaultServerIdProvider))) co_return;
  // Held for the whole probe, not only its settle wait: a probe slower than the tick would
  // otherwise run beside the next one, and both would count the same failure.
  busy_ = true;
  try {
    co_await probe();
  } catch (...) {
    // Without this release one thrown error would stop all later probes.
    busy_ = false;
    throw;
  }
  busy_ = false;
}

ui::Task<void> HealthProbe::probe() {
  ui::ProviderContainer& c = *scope_.container;
  co_await ui::delay(kSettle);
  // The tunnel may have dropped or been stopped during the wait, so the state is read after it.
  if (vpnStatusNow(c) != VpnState::connected) co_return;

  // The local shared pointer keeps the checks alive across the awaits even if the provider
  // rebuilds them.
  auto checks = c.read(healthChecksProvider);
  if (!co_await eitherOfTwo(*checks, Check::internet)) {
    // Without any connectivity the server is not to blame.
    failures_ = 0;
    co_return;
  }
  const bool tunnelAlive = co_await eitherOfTwo(*checks, Check::tunnel);
  const bool telegram = co_await eitherOfTwo(*checks, Check::telegram);

  auto controller = c.read(vpnControllerProvider);
  auto rotation = c.read(vpnRotationProvider);
  // Both must pass: a tunnel that answers but does not carry Telegram is healed too.
  if (tunnelAlive && telegram) {
    if (const std::optional<std::string> inUse = controller->activeOutboundId()) {
      co_await c.read(serverLivenessProvider.notifier())->mark(*inUse, false);
      co_await rememberNetworkTransport(*inUse);
    }
    rotation->resetAutoAttempt();
    co_await rotation->maybeReturnFromWhitelist();
    co_return;
  }
  co_await heal();
}

ui::Task<void> HealthProbe::heal() {
  ui::ProviderContainer& c = *scope_.container;
  // A failure within the grace period neither heals nor counts: connected at 0 s, a bad probe at
  // 10 s leaves failures_ as it was. Without a recorded connect time there is no grace.
  if (connectedSince_ && ui::Loop::current().now() - *connectedSince_ < kGraceAfterConnect) {
    co_return;
  }
  auto rotation = c.read(vpnRotationProvider);
  if (co_await rotation->maybeSwitchToWhitelist()) {
    notify_(HealNotice::whitelistSwitch);
    co_return;
  }
  if (co_await probeAndSwitchAlt()) {
    failures_ = 0;
    co_return;
  }
  // The first and second failed heals end here; the third sets the count back to 0 and reconnects,
  // so another reconnect needs three more.
  if (++failures_ < kFailedHealsBeforeReconnect) co_return;
  failures_ = 0;
  const std::optional<std::string> selection = c.read(defaultServerIdProvider);
  const std::optional<std::string> lastPick = c.read(vpnControllerProvider)->lastAutoResolvedId();
  // The last automatic pick is passed as the server to avoid, together with the group of the
  // current selection.
  if (co_await rotation->reconnectAvoiding(lastPick, groupOfServerId(selection))) {
    notify_(HealNotice::noConnectionTrying);
  }
}

ui::Task<bool> HealthProbe::probeAndSwitchAlt() {
  ui::ProviderContainer& c = *scope_.container;
  if (altSwitchBusy_) co_return false;
  // The list is copied once, before any await, because the index given to the check must keep
  // matching the id taken from it.
  const std::vector<std::string> candidates = c.read(vpnControllerProvider)->altProbeIds();
  if (candidates.empty()) co_return false;
  altSwitchBusy_ = true;
  try {
    auto checks = c.read(healthChecksProvider);
    std::optional<std::string> working;
    // Candidates are tried in order and the first that works ends the search: if index 1 answers,
    // index 2 is not probed.
    for (std::size_t i = 0; i < candidates.size() && !working; ++i) {
      if (co_await checks->probeAltCandidateWorks(static_cast<int>(i))) working = candidates[i];
    }
    bool switched = false;
    // Probing takes time, and a tunnel that has gone down meanwhile must not be switched.
    if (working && vpnStatusNow(c) == VpnState::connected) {
      switched = co_await c.read(vpnRotationProvider)->switchToServer(*working);
      if (switched) notify_(HealNotice::foundFaster);
    }
    altSwitchBusy_ = false;
    co_return switched;
  } catch (...) {
    altSwitchBusy_ = false;
    throw;
  }
}

// The id is taken by value so the coroutine owns it while it waits for the network key; without a
// key nothing is stored.
ui::Task<void> HealthProbe::rememberNetworkTransport(std::string serverId) {
  ui::ProviderContainer& c = *scope_.container;
  try {
    if (std::optional<std::string> network =
            co_await c.read(vpnPlatformChannelProvider)->getNetworkKey()) {
      co_await c.read(routingRepositoryProvider)->setNetworkTransport(*network, serverId);
    }
  } catch (const std::exception&) {
    // Only a hint for the next choice on this network.
  }
}

}  // namespace app
