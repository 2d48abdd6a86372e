#pragma once

// The service's servers mirrored into the app's server list as managed servers ("managed-" and
// the service's id), with the marks that automatic choice relies on, and the lists the service
// keeps for the app: domestic domains, the force-tunnel list and the file servers' relays.
// The user's own servers are never touched.

#include "app/features/home/home_run_scope.h"
#include "ui/loop/task.h"

namespace app {

// Four phases (servers, domestic domains, force-tunnel list, relays), each ending quietly on a
// failure of its own. Never fails.
ui::Task<void> syncManagedServers(HomeRunScope scope);

// Unless the tunnel is connected, starts measuring the managed servers and returns; the
// measured times go to the ping report.
void probeServerPings(HomeRunScope scope);

// From now on every latency measurement is reported to the service.
void installServerPingReport(ui::ProviderContainer& container);

}  // namespace app
