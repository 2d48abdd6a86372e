#pragma once

// The applications the platform lists, asked afresh whenever a screen starts watching. This
// platform lists none.

#include <vector>

#include "app/core/models/installed_app.h"
#include "ui/state/future_provider.h"

namespace app {

// By whether system applications are included.
extern const ui::Family<ui::FutureProvider<std::vector<InstalledApp>>, bool> installedAppsProvider;

// Applications whose lower-cased name or id holds the lower-cased query; all for an empty one.
std::vector<InstalledApp> appsMatching(const std::vector<InstalledApp>& apps,
                                       const std::string& query);

}  // namespace app
