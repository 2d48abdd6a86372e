/*
 * Sorts a selection string by exact token or by prefix. The two basic predicates accept an empty
 * optional and answer false, and the other functions build on them: the group name is cut out only
 * after the prefix was checked.
 */
#include "app/core/vpn/server_selection.h"

#include <algorithm>

namespace app {

bool isAutoServerId(const std::optional<std::string>& selection) {
  return selection && (*selection == "__auto__" || *selection == kAutoForeignSelection ||
                       *selection == "__auto_all__" || *selection == "__auto_ru__");
}

bool isGroupServerId(const std::optional<std::string>& selection) {
  return selection && selection->starts_with(kGroupSelectionPrefix);
}

bool isAutoOrGroupServerId(const std::optional<std::string>& selection) {
  return isAutoServerId(selection) || isGroupServerId(selection);
}

std::optional<std::string> groupOfServerId(const std::optional<std::string>& selection) {
  if (!isGroupServerId(selection)) return std::nullopt;
  // "__group__:Home" gives "Home"; the bare prefix gives an empty name, which differs from no
  // group.
  return selection->substr(kGroupSelectionPrefix.size());
}

AutoScope autoScopeOf(std::string_view token) {
  if (token == "__auto_all__") return AutoScope::all;
  if (token == "__auto_ru__") return AutoScope::russia;
  return AutoScope::foreign;
}

// One listed member keeps a group available; with no entry for the group it counts as unavailable.
// Automatic tokens and ids without the "managed-" prefix are never reported, listed or not.
bool isUnavailableManagedSelection(const std::optional<std::string>& selection,
                                   const std::vector<std::string>& listedIds,
                                   const std::vector<std::pair<std::string, std::string>>& groups) {
  auto listed = [&](const std::string& id) {
    return std::find(listedIds.begin(), listedIds.end(), id) != listedIds.end();
  };
  if (!selection) return false;
  if (selection->starts_with("managed-")) return !listed(*selection);
  if (!isGroupServerId(selection)) return false;
  const std::string group = *groupOfServerId(selection);
  return std::none_of(groups.begin(), groups.end(), [&](const auto& entry) {
    return entry.second == group && listed(entry.first);
  });
}

}  // namespace app
