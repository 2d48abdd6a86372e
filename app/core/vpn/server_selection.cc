#include "app/core/vpn/server_selection.h"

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
  return selection->substr(kGroupSelectionPrefix.size());
}

AutoScope autoScopeOf(std::string_view token) {
  if (token == "__auto_all__") return AutoScope::all;
  if (token == "__auto_ru__") return AutoScope::russia;
  return AutoScope::foreign;
}

}  // namespace app
