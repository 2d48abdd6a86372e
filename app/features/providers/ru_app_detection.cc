/*
 * Decides which installed applications are detected and merges them into the stored list in two
 * passes: the surviving stored entries in their old order, then new detections in the order of the
 * installed list. It keeps no state, so storing the result is up to the caller.
 */
#include "app/features/providers/ru_app_detection.h"

#include <algorithm>

namespace app {

RuAppDetection detectRuApps(const std::vector<std::string>& storedAuto,
                            const std::vector<InstalledApp>& installed,
                            const std::set<std::string, std::less<>>& knownIds) {
  RuAppDetection result;
  std::set<std::string, std::less<>> installedIds;
  for (const InstalledApp& app : installed) {
    installedIds.insert(app.packageName);
    if (detectRuApp(knownIds, app.packageName)) result.uids.emplace(app.packageName, app.uid);
  }
  // Searching the list itself keeps the order and lets both passes offer the same id.
  auto add = [&](const std::string& id) {
    if (std::find(result.autoList.begin(), result.autoList.end(), id) == result.autoList.end())
      result.autoList.push_back(id);
  };
  // An absent application keeps its entry: it may be installed later.
  for (const std::string& id : storedAuto) {
    if (!id.empty() && (!installedIds.contains(id) || detectRuApp(knownIds, id))) add(id);
  }
  for (const InstalledApp& app : installed) {
    if (result.uids.contains(app.packageName)) add(app.packageName);
  }
  return result;
}

}  // namespace app
