#pragma once

// Which installed applications are domestic, and the automatic list that follows from it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/core/models/installed_app.h"

namespace app {

struct RuAppDetection {
  // The stored list with the entries of installed applications no longer detected dropped,
  // then the newly detected ones; no empty ids, no repeats.
  std::vector<std::string> autoList;
  // The detected applications' ids with their uids.
  std::map<std::string, std::int64_t, std::less<>> uids;
};

RuAppDetection detectRuApps(const std::vector<std::string>& storedAuto,
                            const std::vector<InstalledApp>& installed,
                            const std::set<std::string, std::less<>>& knownIds);

}  // namespace app
