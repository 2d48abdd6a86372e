#pragma once

// The entries of automatic server choice and its probes, on real sockets. Start-up plugs the
// choice into the controller with `autoChoiceOverride()` where it makes the container.

#include <memory>

#include "app/core/routing/auto_choice.h"
#include "app/core/routing/latency_probe.h"
#include "app/core/routing/server_pickers.h"
#include "app/core/routing/tunnel_probes.h"
#include "platform/net/tcp.h"
#include "ui/state/override.h"
#include "ui/state/provider.h"

namespace app {

extern const ui::Provider<std::shared_ptr<platform::net::TcpNetwork>> tcpNetworkProvider;
extern const ui::Provider<std::shared_ptr<LatencyProbe>> latencyProbeProvider;
extern const ui::Provider<std::shared_ptr<TunnelProbes>> tunnelProbesProvider;
extern const ui::Provider<std::shared_ptr<WeightedServerPicker>> serverPickerProvider;
extern const ui::Provider<std::shared_ptr<AutoChoice>> autoChoiceProvider;

// Makes `serverChoiceProvider` give the automatic choice above.
ui::Override autoChoiceOverride();

}  // namespace app
