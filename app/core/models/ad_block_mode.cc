/*
 * Converts ad-block modes to and from names through one table.
 */
#include "app/core/models/ad_block_mode.h"

#include <array>

namespace app {
namespace {

// Indexed by the enum's value, so the names must stay in the order of the enumerators.
constexpr std::array<std::string_view, 4> kModeNames = {"off", "adguardDns", "builtinDomains",
                                                        "geosite"};

}  // namespace

std::string_view storedName(AdBlockMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }

std::string toString(AdBlockMode mode) { return "AdBlockMode." + std::string(storedName(mode)); }

AdBlockMode adBlockModeFromName(std::optional<std::string_view> name) {
  // Without a name the loop never runs, which leaves off.
  for (std::size_t i = 0; name && i < kModeNames.size(); ++i) {
    if (kModeNames[i] == *name) return static_cast<AdBlockMode>(i);
  }
  return AdBlockMode::off;
}

}  // namespace app
