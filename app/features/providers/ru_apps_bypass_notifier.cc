/*
 * Keeps the published list of domestic applications in step with the repository and the route
 * rules. Each change takes the same path: write the repository, reconcile the rules, then read the
 * effective list back and publish it. If a step throws, publish() is not reached and the old state
 * stays.
 */
#include "app/features/providers/ru_apps_bypass_notifier.h"

#include <exception>
#include <set>

#include "app/core/models/installed_app.h"
#include "app/core/network/billing_api_service.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/ru_app_detection.h"

namespace app {

std::vector<std::string> RuAppsBypassNotifier::build(ui::Ref& ref) {
  return ref.watch(routingRepositoryProvider)->getEffectiveRuApps();
}

void RuAppsBypassNotifier::publish() {
  setState(ref().read(routingRepositoryProvider)->getEffectiveRuApps());
}

ui::Task<int> RuAppsBypassNotifier::recompute() {
  std::set<std::string, std::less<>> known;
  try {
    auto api = ref().read(billingApiServiceProvider);
    const std::vector<RuApp> listed = co_await api->getRuApps();
    for (const RuApp& app : listed) known.insert(app.package);
  } catch (const std::exception&) {
    // Detection goes on against an empty list.
  }
  std::vector<InstalledApp> installed;
  try {
    auto channel = ref().read(vpnPlatformChannelProvider);
    installed = co_await channel->getInstalledApps(false);
  } catch (const std::exception&) {
    // Leaves before the first write. Going on with an empty list would treat a failed query as a
    // device with nothing installed.
    co_return -1;
  }
  auto repo = ref().read(routingRepositoryProvider);
  RuAppDetection detection = detectRuApps(repo->getRuAppsAuto(), installed, known);
  co_await repo->setRuAppsAuto(std::move(detection.autoList));
  // The stored list holds ids only, so the uids found in this pass are handed to the rules here.
  co_await reconcileRuAppRules(ref(), std::move(detection.uids));
  publish();
  co_return static_cast<int>(state().size());
}

ui::Task<void> RuAppsBypassNotifier::addApp(std::string id, std::int64_t uid) {
  auto repo = ref().read(routingRepositoryProvider);
  // The id is copied here because it is moved into the map below.
  co_await repo->addRuApp(id);
  std::map<std::string, std::int64_t, std::less<>> uids;
  uids.emplace(std::move(id), uid);
  co_await reconcileRuAppRules(ref(), std::move(uids));
  publish();
}

ui::Task<void> RuAppsBypassNotifier::removeApp(std::string id) {
  auto repo = ref().read(routingRepositoryProvider);
  co_await repo->removeRuApp(std::move(id));
  // A removal has no uid to supply, so the rules are reconciled with an empty map.
  std::map<std::string, std::int64_t, std::less<>> noUids;
  co_await reconcileRuAppRules(ref(), std::move(noUids));
  publish();
}

}  // namespace app
