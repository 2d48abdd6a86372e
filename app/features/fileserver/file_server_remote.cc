// The relay half of the file server controller: the remote-access switch and its automatic
// switch-off, the slot's main relay agent, and the health check that keeps it reachable.

#include "app/core/diagnostics/fd_exhaustion.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/network/relay_hosts.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/settings_keys.h"
#include "app/core/util/app_restarter.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/fileserver/p2p_session_manager.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr const char* kRemoteCodeKey = "fs_remote_code";
constexpr const char* kRemoteAutoOnceKey = "fs_remote_auto_once";
constexpr std::size_t kRemoteCodeLength = 6;
constexpr auto kHealthInterval = 60s;
// The shortest time between two visibility probes. With a tick every 60 seconds, about every third
// tick may probe.
constexpr auto kVisibilitySpacing = 180s;

}  // namespace

// Maps the number of misses in a row to a stronger remedy each time: 1 reconnects, 2 rebuilds the
// agent, 3 or more restart the app.
RelayHealStep relayHealStepFor(int misses) {
  if (misses <= 0) return RelayHealStep::none;
  if (misses == 1) return RelayHealStep::reconnect;
  if (misses == 2) return RelayHealStep::restartAgent;
  return RelayHealStep::restartApp;
}

const char* relayHealStepName(RelayHealStep step) {
  switch (step) {
    case RelayHealStep::none:
      return "none";
    case RelayHealStep::reconnect:
      return "reconnect";
    case RelayHealStep::restartAgent:
      return "restartAgent";
    case RelayHealStep::restartApp:
      return "restartApp";
  }
  // Reached only by a value that is not one of the enumerators.
  return "none";
}

// A stored code of full length is kept, so it stays the same from run to run. A missing or shorter
// one is replaced; the new code is in the state at once, while its saving goes on in the
// background.
void FileServerController::loadRemoteCode() {
  auto code = services_.prefs.getString(sk(kRemoteCodeKey)).value_or("");
  if (code.size() < kRemoteCodeLength) {
    code = randString(kRemoteCodeLength);
    ui::spawn(services_.prefs.setString(sk(kRemoteCodeKey), code));
  }
  state_.remoteCode = code;
}

// Empty while there is no token, so callers must be ready for a missing address. The host goes
// through migrateRelayHost() because the state may still hold one from before a migration.
std::string FileServerController::remoteUrl() const {
  auto token = state_.remoteToken();
  if (token.empty()) return "";
  return "https://" + migrateRelayHost(state_.remoteRelayHost) + "/fs/" + token + "/";
}

// A stored "ru" or "en" wins. Otherwise a system locale that begins with "en" gives English, and
// anything else, such as "de_DE" or no locale, gives Russian.
std::string FileServerController::effectiveLang() const {
  auto stored = services_.prefs.getString(keys::kLocale).value_or("");
  if (stored == "ru" || stored == "en") return stored;
  auto system = services_.systemLocale ? asciiLowercase(services_.systemLocale()) : "";
  return system.starts_with("en") ? "en" : "ru";
}

// The configuration is copied only after the password load has finished, so the copy includes what
// that load changed. syncAgent() comes last because it reads the new switch from the state.
ui::Task<void> FileServerController::setRemoteEnabled(bool on, bool byUser) {
  co_await ensurePasswordLoaded();
  if (!on && byUser) co_await services_.repo.setRemoteAccessAutoStartForSlot(services_.slotId);
  setState(state_.copyWith(
      {.config = state_.config.copyWith({.remoteEnabled = on}), .clearError = true}));
  co_await persist();
  co_await syncAgent();
}

// Negative values become 0, which means no automatic switch-off. An unchanged value returns early
// and leaves a running countdown alone, while a new value starts the countdown again from now.
ui::Task<void> FileServerController::setRemoteAutoOffMinutes(int minutes) {
  minutes = std::max(minutes, 0);
  if (minutes == state_.config.remoteAutoOffMinutes) co_return;
  co_await ensurePasswordLoaded();
  setState(state_.copyWith(
      {.config = state_.config.copyWith({.remoteAutoOffMinutes = minutes}), .clearError = true}));
  co_await persist();
  syncAutoOffTimer();
}

// Switched on once per slot, and only once the slot belongs to an account whose server
// password is kept in the secret store: before that the relay would publish a folder behind
// a password nobody chose or saved.
ui::Task<void> FileServerController::maybeAutoEnableRemoteOnce() {
  auto& prefs = services_.prefs;
  if (prefs.getBool(sk(kRemoteAutoOnceKey)).value_or(false)) co_return;
  if (state_.accountLogin.empty()) co_return;
  auto stored = co_await services_.repo.getSlotCredential(fskeys::kPass, services_.slotId);
  if (!stored || stored->empty()) co_return;
  // The mark is saved before the switch is looked at, so a slot that already has remote access on
  // is marked too, and a later switch-off by the user is not undone here.
  co_await prefs.setBool(sk(kRemoteAutoOnceKey), true);
  if (state_.config.remoteEnabled) co_return;
  setState(state_.copyWith({.config = state_.config.copyWith({.remoteEnabled = true})}));
  // This only changes and saves the setting; no agent starts until syncAgent() runs.
  co_await persist();
}

// syncAgentBody() awaits between testing agent_ and creating it, and two runs interleaved there
// could each create an agent. Going through agentChain_ is meant to keep them apart. Failures are
// dropped, and the health tick tries again while the agent is wanted.
ui::Task<void> FileServerController::syncAgent() {
  try {
    co_await agentChain_.run<void>([this] { return syncAgentBody(); });
  } catch (...) {
  }
}

// Brings the agent in line with the state. An existing agent is not updated, so a change to its
// configuration takes effect only after stopAgent().
ui::Task<void> FileServerController::syncAgentBody() {
  bool wanted = state_.running && state_.config.remoteEnabled;
  if (!wanted) {
    if (agent_) co_await stopAgent();
    co_return;
  }
  if (agent_) co_return;
  auto& prefs = services_.prefs;
  auto relays = relayHosts();
  // Tells whether a relay list has been stored. Without one, an unlisted preference is no proof
  // that the relay is gone.
  bool serviceList = !trimText(prefs.getString(fskeys::kRelayHosts).value_or("")).empty();
  auto stored = prefs.getString(sk(fskeys::kPreferredRelay)).value_or("");
  auto preferred = stored.empty() ? "" : migrateRelayHost(stored);
  if (!preferred.empty() && preferred != stored) {
    co_await prefs.setString(sk(fskeys::kPreferredRelay), preferred);
  }
  bool listed = std::find(relays.begin(), relays.end(), preferred) != relays.end();
  // With a stored list, a preference missing from it is forgotten, and the agent starts with no
  // preferred relay. Without such a list the preference is kept and placed in front of the relays.
  if (!preferred.empty() && serviceList && !listed) {
    co_await prefs.remove(sk(fskeys::kPreferredRelay));
    preferred.clear();
  }
  if (!preferred.empty() && !listed) relays.insert(relays.begin(), preferred);
  if (!preferred.empty() && preferred != state_.remoteRelayHost) {
    setState(state_.copyWith({.remoteRelayHost = preferred}));
  }

  // The callbacks below can fire after the controller is gone, so each of them checks this pointer
  // before using it.
  std::weak_ptr<bool> alive = alive_;
  RelayAgentConfig config;
  config.deviceId = state_.deviceKey;
  config.name = state_.deviceName.empty() ? platformDeviceName() : state_.deviceName;
  config.lang = effectiveLang();
  // The port actually bound, which can differ from the configured one when that was in use.
  config.localPort = state_.boundPort;
  config.onRelay = [this, alive](const std::string& relay) {
    if (alive.expired()) return;
    ui::runToEnd([this, alive]() -> ui::Task<void> {
      if (!alive.expired()) co_await autoSelectRelayIfUnset();
    });
    // The state is set only when something differs, so repeated reports of the same relay do not
    // notify listeners.
    if (relay != state_.remoteRelayHost || state_.relayUnreachableHost) {
      setState(state_.copyWith({.remoteRelayHost = relay, .clearRelayUnreachable = true}));
    }
  };
  if (!preferred.empty()) config.preferredRelay = preferred;
  config.relays = relays;
  config.slotAddress = state_.slotIdentity();
  config.token = state_.remoteToken();
  config.syncEnabled = state_.syncEnabled;
  config.onConnected = [this, alive] {
    if (alive.expired()) return;
    // The scan comes first so that the other devices are woken for an index that is up to date. A
    // failed scan is ignored and the sync goes ahead with the index as it is.
    ui::runToEnd([this, alive]() -> ui::Task<void> {
      if (index_) {
        try {
          co_await index_->scan();
        } catch (...) {
        }
      }
      // The scan may have outlasted the controller, so this is checked again before its members
      // are used.
      if (alive.expired()) co_return;
      wakeOtherDevices();
      const std::vector<std::string> everyDevice;
      co_await syncWithDevices(everyDevice, true);
    });
  };
  config.onWake = [this, alive] {
    if (!alive.expired()) ui::spawn(syncWithDevices({}, true));
  };
  config.onRelayUnreachable = [this, alive](const std::string& relay) {
    if (!alive.expired() && state_.relayUnreachableHost != relay) {
      setState(state_.copyWith({.relayUnreachableHost = relay}));
    }
  };
  config.onRelayReachable = [this, alive] {
    if (!alive.expired() && state_.relayUnreachableHost) {
      setState(state_.copyWith({.clearRelayUnreachable = true}));
    }
  };
  config.onP2pSignal = [this, alive](const boost::json::object& signal) {
    if (alive.expired()) return;
    // A signal is dropped when there is no session manager to take it.
    if (auto* p2p = ensureP2p()) ui::runToEnd(p2p->onSignal(signal));
  };
  agent_ = std::make_unique<RemoteAccessAgent>(std::move(config), services_.relayTransport);
  // Remembers the setting the agent was started with; onHealthTick() compares the stored one
  // against it.
  agentSyncFlag_ = state_.syncEnabled;
  co_await agent_->start();
  setState(state_.copyWith({.remoteConnected = true}));
  syncHealthTimer();
  syncAutoOffTimer();
}

// The agent is moved out of agent_ before the wait, so a second call meanwhile finds nothing to
// stop. The object is destroyed once its stop has finished.
ui::Task<void> FileServerController::stopAgent() {
  agentSyncFlag_.reset();
  if (auto agent = std::move(agent_)) co_await agent->stop();
  // Runs with agent_ already empty, so the timer goes on only if share agents exist or the state
  // still asks for remote access.
  syncHealthTimer();
  autoOffTimer_.cancel();
  if (!disposed_) {
    setState(state_.copyWith({.remoteConnected = false, .clearRelayUnreachable = true}));
  }
}

// Rebuilds the agent from the current settings, where a reconnect would keep the old
// configuration.
ui::Task<void> FileServerController::restartAgentHard() {
  co_await stopAgent();
  if (!disposed_) co_await syncAgent();
}

// Each call starts the countdown from zero. It runs only while an agent exists and the number of
// minutes is above 0.
void FileServerController::syncAutoOffTimer() {
  autoOffTimer_.cancel();
  int minutes = state_.config.remoteAutoOffMinutes;
  if (!agent_ || minutes <= 0) return;
  std::weak_ptr<bool> alive = alive_;
  autoOffTimer_ = ui::Timer::oneShot(std::chrono::minutes(minutes), [this, alive, minutes] {
    if (alive.expired()) return;
    ui::runToEnd([this, alive, minutes]() -> ui::Task<void> {
      // Must come before the message, because setRemoteEnabled() clears the error.
      co_await setRemoteEnabled(false);
      if (alive.expired()) co_return;
      setState(state_.copyWith({.error = "Удалённый доступ автоматически выключен через " +
                                         std::to_string(minutes) + " мин."}));
    });
  });
}

// Also needed when remote access is wanted but no agent exists, since the tick is what tries to
// start one again. healthTimerOn_ keeps repeated calls from restarting the 60-second period.
void FileServerController::syncHealthTimer() {
  bool needed = agent_ || !shareAgents_.empty() || (state_.running && state_.config.remoteEnabled);
  if (needed && !healthTimerOn_) {
    healthTimerOn_ = true;
    std::weak_ptr<bool> alive = alive_;
    healthTimer_ = ui::Timer::periodic(kHealthInterval, [this, alive] {
      if (!alive.expired()) ui::spawn(onHealthTick());
    });
  } else if (!needed && healthTimerOn_) {
    healthTimerOn_ = false;
    healthTimer_.cancel();
  }
}

// Any error ends only this tick; the periodic timer goes on to the next one.
ui::Task<void> FileServerController::onHealthTick() {
  try {
    co_await checkFdExhaustion();
    // Another process of the app may have switched sync since the agent started.
    auto stored = services_.prefs.getBool(sk(fskeys::kSyncDevices)).value_or(true);
    if (agent_ && agentSyncFlag_ && stored != *agentSyncFlag_) co_await followSyncFlag(stored);
    co_await reassertAgentAlive();
  } catch (...) {
  }
}

// A restart function in the services takes precedence over the shared restarter. The result tells
// the caller whether a restart is under way.
ui::Task<bool> FileServerController::restartApp(std::string reason) {
  if (services_.restartApp) co_return co_await services_.restartApp(std::move(reason));
  co_return co_await AppRestarter::shared().restart(std::move(reason));
}

ui::Task<void> FileServerController::checkFdExhaustion() {
  auto& exhaustion = FdExhaustion::shared();
  if (!exhaustion.pendingRestart()) co_return;
  if (auto reason = exhaustion.takeRestartReason()) co_await restartApp(*reason);
}

// Treats a stale agent with a reconnect and a dead one with a kick. Only the main agent, and only
// when it is neither, is also asked whether the relay can see it. Share agents are kicked only
// while they are running.
ui::Task<void> FileServerController::reassertAgentAlive() {
  for (auto& [id, agent] : shareAgents_) {
    if (agent->looksStale()) {
      co_await agent->forceReconnect();
    } else if (agent->looksDead() && agent->running()) {
      agent->kick();
    }
  }
  // Covers an agent whose earlier start failed or never happened.
  if (!agent_) {
    if (state_.running && state_.config.remoteEnabled) co_await syncAgent();
    co_return;
  }
  if (agent_->looksStale()) {
    co_await agent_->forceReconnect();
  } else if (agent_->looksDead()) {
    agent_->kick();
  } else {
    co_await probeAddressability(*agent_);
  }
}

// Catches the case where the connection looks healthy from this side but the relay does not find
// the device. The probes are at least 180 seconds apart, so a third miss in a row comes no sooner
// than six minutes after the first.
ui::Task<void> FileServerController::probeAddressability(RemoteAccessAgent& agent) {
  auto now = ui::Loop::current().now();
  if (!agent.hasSocket()) co_return;
  if (lastVisibilityCheck_ && now - *lastVisibilityCheck_ < kVisibilitySpacing) co_return;
  // Set before the wait, so an overlapping tick does not send a second probe.
  lastVisibilityCheck_ = now;
  std::weak_ptr<bool> alive = alive_;
  auto seen = co_await agent.probeAddressable();
  // A probe without an answer counts neither as a miss nor as a sighting.
  if (alive.expired() || disposed_ || !seen) co_return;
  if (*seen) {
    visibilityMisses_ = 0;
    co_return;
  }
  // Only a sighting resets the counter here; a reconnect or a rebuilt agent does not, so the
  // remedies go on getting stronger until the device is seen.
  int misses = ++visibilityMisses_;
  auto step = relayHealStepFor(misses);
  if (services_.note) {
    services_.note("Релей не видит устройство (" + agent.currentRelay().value_or("?") + ", слот " +
                   state_.remoteToken() + "/" + state_.deviceKey +
                   "), подряд: " + std::to_string(misses) + " → " + relayHealStepName(step));
  }
  switch (step) {
    case RelayHealStep::reconnect:
      co_await agent.forceReconnect();
      break;
    case RelayHealStep::restartAgent:
      // This destroys the main agent that the agent parameter refers to, so the parameter must not
      // be used afterwards.
      co_await restartAgentHard();
      break;
    case RelayHealStep::restartApp: {
      bool underWay = co_await restartApp("релей не видит устройство " + std::to_string(misses) +
                                          " проверки подряд");
      // When no restart is under way, rebuilding the agent is the strongest remedy left.
      if (underWay || alive.expired() || disposed_) co_return;
      co_await restartAgentHard();
      break;
    }
    case RelayHealStep::none:
      break;
  }
}

}  // namespace app
