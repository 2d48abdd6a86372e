#pragma once

// While the tunnel is up on an automatically chosen server, checks that traffic flows through
// it and heals it when it does not: a server for whitelist-only networks, then an alternative
// the running configuration already carries, and after three failed heals a reconnect away
// from the failing server.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/features/home/home_run_scope.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"
#include "ui/state/provider.h"

namespace app {

// The checks a probe is made of; each gives false on any failure.
class HealthChecks {
 public:
  virtual ~HealthChecks() = default;
  // Outside the tunnel's probe ports: does this machine reach the internet at all.
  virtual ui::Task<bool> probeInternet() = 0;
  virtual ui::Task<bool> probeTunnelAlive() = 0;
  virtual ui::Task<bool> probeTelegramViaTunnel() = 0;
  virtual ui::Task<bool> probeAltCandidateWorks(int index) = 0;
};

// The tunnel's probe ports, and an HTTP GET of `connectivityCheckUrl` limited to 4 s whose
// answer 204 or 200 counts as success.
extern const ui::Provider<std::shared_ptr<HealthChecks>> healthChecksProvider;
inline constexpr const char* kConnectivityCheckUrl =
    "http://connectivitycheck.gstatic.com/generate_204";

enum class HealNotice { whitelistSwitch, noConnectionTrying, foundFaster };

class HealthProbe {
 public:
  using Notify = std::function<void(HealNotice)>;
  HealthProbe(HomeRunScope scope, Notify notify)
      : scope_(std::move(scope)), notify_(std::move(notify)) {}
  HealthProbe(const HealthProbe&) = delete;
  HealthProbe& operator=(const HealthProbe&) = delete;

  ui::AliveFlag aliveFlag() const { return scope_.alive; }

  // One probe at a time: a call while one runs returns at once. Errors of the alternative's
  // probe and switch reach the caller.
  ui::Task<void> scheduleHealthProbe();
  // The tunnel turned connected from another state: healing waits out a grace period.
  void connectedAt(ui::TimePoint when) { connectedSince_ = when; }
  void resetFailures() { failures_ = 0; }

 private:
  ui::Task<void> probe();
  ui::Task<void> heal();
  ui::Task<bool> probeAndSwitchAlt();
  ui::Task<void> rememberNetworkTransport(std::string serverId);

  HomeRunScope scope_;
  Notify notify_;
  bool busy_ = false;
  bool altSwitchBusy_ = false;
  int failures_ = 0;
  std::optional<ui::TimePoint> connectedSince_;
};

}  // namespace app
