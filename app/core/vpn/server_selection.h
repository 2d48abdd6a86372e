#pragma once

// The user's server selection: one server id, or a token asking the controller to choose.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

inline constexpr std::string_view kDirectSelection = "__direct__";
inline constexpr std::string_view kAutoForeignSelection = "__auto_foreign__";
inline constexpr std::string_view kGroupSelectionPrefix = "__group__:";

// Which servers an automatic choice may pick from.
enum class AutoScope { all, foreign, russia };

// "__auto__", "__auto_foreign__", "__auto_all__" or "__auto_ru__".
bool isAutoServerId(const std::optional<std::string>& selection);
// "__group__:" and a group name.
bool isGroupServerId(const std::optional<std::string>& selection);
bool isAutoOrGroupServerId(const std::optional<std::string>& selection);
// The group of a group selection, possibly empty.
std::optional<std::string> groupOfServerId(const std::optional<std::string>& selection);
// The scope of an automatic token; foreign for anything else.
AutoScope autoScopeOf(std::string_view token);

// A "managed-" selection that is no longer listed, or a group selection without a listed
// member. `groups` maps server ids to group names.
bool isUnavailableManagedSelection(const std::optional<std::string>& selection,
                                   const std::vector<std::string>& listedIds,
                                   const std::vector<std::pair<std::string, std::string>>& groups);

}  // namespace app
