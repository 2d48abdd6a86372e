/*
 * Asks the platform channel for the installed applications, separately for each value of the
 * system flag, and filters such a list by a search text.
 */
#include "app/features/routing/installed_apps.h"

#include "app/core/storage/text_case.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

const ui::Family<ui::FutureProvider<std::vector<InstalledApp>>, bool> installedAppsProvider =
    ui::FutureProvider<std::vector<InstalledApp>>::autoDisposeFamily<bool>(
        [](ui::Ref& ref, const bool& includeSystem) -> ui::Task<std::vector<InstalledApp>> {
          auto channel = ref.watch(vpnPlatformChannelProvider);
          co_return co_await channel->getInstalledApps(includeSystem);
        });

std::vector<InstalledApp> appsMatching(const std::vector<InstalledApp>& apps,
                                       const std::string& query) {
  // Lowered once, before the loop, as it is the same for each application.
  const std::string wanted = lowerCase(query);
  std::vector<InstalledApp> kept;
  for (const InstalledApp& app : apps) {
    // The empty query is tested first, which spares lower-casing both names of each application;
    // otherwise a match in either name is enough.
    if (wanted.empty() || lowerCase(app.appName).find(wanted) != std::string::npos ||
        lowerCase(app.packageName).find(wanted) != std::string::npos) {
      kept.push_back(app);
    }
  }
  return kept;
}

}  // namespace app
