#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// How the engine configuration blocks advertising domains; stored by name.
enum class AdBlockMode { off, adguardDns, builtinDomains, geosite };

std::string_view storedName(AdBlockMode mode);
// "AdBlockMode.geosite".
std::string toString(AdBlockMode mode);
// The mode of exactly this name; off for nothing or an unknown name.
AdBlockMode adBlockModeFromName(std::optional<std::string_view> name);

}  // namespace app
