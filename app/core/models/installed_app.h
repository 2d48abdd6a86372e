#pragma once

// Installed applications as the platform lists them, and the tests that sort application ids
// into classes.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace ui {
class Map;
}

namespace app {

struct InstalledApp {
  std::string packageName;
  std::string appName;
  // The platform's user id of the application, used in per-application rules.
  std::int64_t uid = 0;

  // From a map with "packageName", "appName", "uid" and an optional boolean "isSystem" (not
  // kept); throws ui::ValueKindError naming the key of a missing or mistyped value.
  static InstalledApp fromMap(const ui::Map& map);

  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// The makers' sibling applications, which always use the tunnel while a home LAN is routed.
bool isHomeLanClient(std::string_view id);

// Known browsers and ids that look like one, in any letter case.
bool isBrowser(std::string_view id);

// A domestic application: in the known set (exact case) and neither a browser nor a home LAN
// client.
bool detectRuApp(const std::set<std::string, std::less<>>& knownIds, std::string_view id);

}  // namespace app
