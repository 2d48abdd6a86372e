/*
 * Drives the life cycle of a self-hosted server and publishes each step as state for the screen.
 * The same code serves two parameter types; what differs between them goes through hooks such as
 * startOnDaemon and through the keys in mode_. Most operations first await ready(), so that they
 * work on the stored parameters and not on defaults. A stored "wanted" flag remembers that the
 * server should be up, which lets refresh() tell a stop from a failure.
 */
#include "app/features/myserver/own_server_controller.h"

#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/myserver/own_server_network.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

using Run = SelfServerRunState;

template <class Params>
OwnServerState<Params> OwnServerController<Params>::build(ui::Ref& ref) {
  // Created once and kept if build runs again. Parameters are not loaded here, since that takes a
  // coroutine; ready() does it.
  if (!repo_) repo_ = std::make_unique<SelfServerRepository>(*ref.read(routingRepositoryProvider));
  return State{.externalHost = repo_->externalHost()};
}

template <class Params>
std::shared_ptr<VpnPlatformChannel> OwnServerController<Params>::channel() {
  return this->ref().read(vpnPlatformChannelProvider);
}

template <class Params>
std::shared_ptr<OwnServerNetwork> OwnServerController<Params>::network() {
  return this->ref().read(ownServerNetworkProvider);
}

template <class Params>
ui::Task<void> OwnServerController<Params>::ready() {
  // The first caller starts the load, and later callers await the same future, so parameters are
  // loaded once.
  if (!loaded_.valid()) {
    // The controller is passed as a parameter, not captured: the lambda object is gone after this
    // statement, while the coroutine keeps its parameters in its own frame.
    loaded_ = ui::start([](OwnServerController* self) -> ui::Task<void> {
      Params params = co_await self->loadParams();
      self->publish([&](State& s) { s.params = std::move(params); });
    }(this));
  }
  co_await loaded_;
}

template <class Params>
ui::Task<void> OwnServerController<Params>::saveParams(Params params) {
  // Stored first, so a failed write leaves the published parameters as they were.
  co_await storeParams(params);
  publish([&](State& s) { s.params = std::move(params); });
}

template <class Params>
ui::Task<void> OwnServerController<Params>::start() {
  co_await ready();
  publish([](State& s) {
    s.run = Run::starting;
    s.busy = true;
    s.error.reset();
  });
  // Missing keys are generated on the first start. On failure regenerateKeys() has already
  // published the error, so only the run state is set here.
  if (!this->state().params.isComplete() && !co_await regenerateKeys()) {
    publish([](State& s) {
      s.run = Run::failed;
      s.busy = false;
    });
    co_return;
  }
  // The subnet must be up to date before the daemon gets the parameters. It is saved only when one
  // was detected and it differs.
  const auto lan = co_await network()->detectHomeLanSubnet();
  if (lan && *lan != this->state().params.lanSubnet) {
    Params params = this->state().params;
    params.lanSubnet = *lan;
    co_await saveParams(std::move(params));
  }
  std::exception_ptr failure;
  try {
    co_await startOnDaemon(this->state().params);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    publish([&](State& s) {
      s.run = Run::failed;
      s.busy = false;
      s.error = startErrorOf(failure, mode_.wireGuard);
    });
    co_return;
  }
  // Set only once the daemon has started, so a failed start doesn't mark the server as wanted.
  co_await repo_->setFlag(mode_.wantedKey, true);
  publish([](State& s) {
    s.run = Run::running;
    s.busy = false;
  });
  co_await afterStart();
}

template <class Params>
ui::Task<void> OwnServerController<Params>::stop(bool keepWanted,
                                                 std::optional<std::int64_t> portOverride) {
  co_await ready();
  publish([](State& s) {
    s.run = Run::stopping;
    s.busy = true;
  });
  co_await stopOnDaemon();
  if (!keepWanted) co_await repo_->setFlag(mode_.wantedKey, false);
  publish([](State& s) {
    s.run = Run::stopped;
    s.busy = false;
  });
  // After a port change the state already holds the new port, so the caller passes the old one.
  // Going from 5000 to 6000, the mapping to remove is the one for 5000.
  auto unmap = router_.unmap(network(), *repo_, portOverride.value_or(this->state().params.port));
  // A restart waits for the unmapping, so that it can't overlap with the start that follows; a
  // plain stop lets it finish in the background.
  if (keepWanted) {
    co_await std::move(unmap);
  } else {
    ui::spawn(std::move(unmap));
  }
}

template <class Params>
ui::Task<void> OwnServerController<Params>::refresh() {
  co_await ready();
  const bool running = co_await statusOnDaemon() == "running";
  // Not running but wanted means failed with startFailed; not running and not wanted means
  // stopped. Either way an earlier error is replaced.
  const bool wanted = !running && repo_->flag(mode_.wantedKey);
  publish([&](State& s) {
    s.run = running ? Run::running : wanted ? Run::failed : Run::stopped;
    s.error = wanted ? std::optional(SelfServerError::startFailed) : std::nullopt;
  });
  if (running) afterRefreshRunning();
}

template <class Params>
ui::Task<bool> OwnServerController<Params>::regenerateKeys() {
  co_await ready();
  publish([](State& s) {
    s.busy = true;
    s.error.reset();
  });
  auto keys = co_await keysFromDaemon();
  std::string privateKey = keys["privateKey"];
  std::string publicKey = keys["publicKey"];
  // Both halves are required; if one is empty, the old keys stay in use because nothing is saved.
  if (privateKey.empty() || publicKey.empty()) {
    publish([](State& s) {
      s.busy = false;
      s.error = SelfServerError::keygenFailed;
    });
    co_return false;
  }
  co_await saveParams(withKeys(this->state().params, std::move(privateKey), std::move(publicKey)));
  publish([](State& s) { s.busy = false; });
  co_return true;
}

template <class Params>
ui::Task<void> OwnServerController<Params>::updateParams(Params params) {
  co_await ready();
  // Both values must be read before saveParams() replaces the published parameters.
  const bool wasRunning = this->state().run == Run::running;
  const std::int64_t oldPort = this->state().params.port;
  co_await saveParams(std::move(params));
  if (!wasRunning) co_return;
  // Passing true keeps the wanted flag through the restart.
  co_await stop(true, oldPort);
  co_await start();
}

template <class Params>
ui::Task<void> OwnServerController<Params>::setAutostart(bool enabled) {
  co_await repo_->setFlag(mode_.autostartKey, enabled);
  autostartChanged();
  // Turning autostart on also starts the server now; turning it off leaves a running one alone.
  if (enabled && this->state().run != Run::running) co_await start();
}

template <class Params>
ui::Task<void> OwnServerController<Params>::autostartIfEnabled() {
  if (!repo_->flag(mode_.autostartKey)) co_return;
  co_await ready();
  const Params stored = co_await loadParams();
  // Incomplete parameters end the autostart here, because start() would otherwise generate new
  // keys without the user asking.
  if (!stored.isComplete()) co_return;
  // A server that is already up is only reported as running, not started twice.
  if (co_await statusOnDaemon() == "running") {
    publish([](State& s) { s.run = Run::running; });
    co_return;
  }
  co_await start();
}

template <class Params>
ui::Task<void> OwnServerController<Params>::probe(std::optional<std::int64_t> mapPort) {
  co_await ready();
  publish([](State& s) { s.busy = true; });
  auto found = co_await router_.probe(network(), *repo_, mapPort);
  publish([&](State& s) {
    s.upnp = std::move(found.upnp);
    s.busy = false;
    // When the probe finds no address, the host known so far is kept.
    if (found.address) s.externalHost = std::move(found.address);
  });
}

// The member definitions live in this source file, so each parameter type has to be instantiated
// here or its users won't link.
template class OwnServerController<SelfServerParams>;
template class OwnServerController<SelfServerWgParams>;

}  // namespace app
