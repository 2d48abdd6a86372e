/*
 * Builds the chain behind automatic server choice: the network feeds the probes, the latency probe
 * feeds the picker, and the picker goes into the choice. The probes and the picker take their
 * dependency by reference, so `holding` ties each one's lifetime to it.
 */
#include "app/features/providers/auto_choice_providers.h"

#include "app/features/providers/state_choice_environment.h"
#include "app/features/providers/vpn_providers.h"
#include "platform/net/system_tcp_network.h"

namespace app {

namespace {

// The object together with what it holds by reference, so that neither outlives the other.
template <class T, class Held, class... Args>
std::shared_ptr<T> holding(std::shared_ptr<Held> held, Args&&... args) {
  // Members are destroyed in reverse order, so `value` goes first and its reference stays valid
  // through its destructor.
  struct Pair {
    std::shared_ptr<Held> held;
    T value;
  };
  auto pair = std::make_shared<Pair>(held, T(*held, std::forward<Args>(args)...));
  // Points at `value` but shares ownership of the whole pair. A picker kept by a caller thus keeps
  // its latency probe, which in turn keeps the network.
  return std::shared_ptr<T>(pair, &pair->value);
}

}  // namespace

const ui::Provider<std::shared_ptr<platform::net::TcpNetwork>> tcpNetworkProvider(
    [](ui::Ref&) -> std::shared_ptr<platform::net::TcpNetwork> {
      return std::make_shared<platform::net::SystemTcpNetwork>();
    });

const ui::Provider<std::shared_ptr<LatencyProbe>> latencyProbeProvider([](ui::Ref& ref) {
  return holding<LatencyProbe>(ref.watch(tcpNetworkProvider));
});

const ui::Provider<std::shared_ptr<TunnelProbes>> tunnelProbesProvider([](ui::Ref& ref) {
  return holding<TunnelProbes>(ref.watch(tcpNetworkProvider));
});

const ui::Provider<std::shared_ptr<WeightedServerPicker>> serverPickerProvider([](ui::Ref& ref) {
  return holding<WeightedServerPicker>(ref.watch(latencyProbeProvider));
});

const ui::Provider<std::shared_ptr<AutoChoice>> autoChoiceProvider([](ui::Ref& ref) {
  return std::make_shared<AutoChoice>(std::make_shared<StateChoiceEnvironment>(ref),
                                      ref.watch(serverPickerProvider));
});

ui::Override autoChoiceOverride() {
  return serverChoiceProvider.overrideWith(
      [](ui::Ref& ref) -> std::shared_ptr<ServerChoice> { return ref.watch(autoChoiceProvider); });
}

}  // namespace app
