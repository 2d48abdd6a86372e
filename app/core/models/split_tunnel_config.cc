/*
 * Turns the split tunnel settings into JSON and back, and into a readable text. Both JSON
 * directions take the mode names from one table, so what is written and what is accepted can't
 * drift apart.
 */
#include "app/core/models/split_tunnel_config.h"

#include <array>
#include <boost/json/value.hpp>

#include "platform/json/json_reader.h"

namespace app {
namespace {

// Indexed by the enum value: exclude is 0, include is 1. Reordering either side alone would swap
// the meaning of stored configs.
constexpr std::array<std::string_view, 2> kModeNames = {"exclude", "include"};

}  // namespace

std::string_view storedName(SplitTunnelMode mode) {
  return kModeNames[static_cast<std::size_t>(mode)];
}

std::string toString(SplitTunnelMode mode) {
  return "SplitTunnelMode." + std::string(storedName(mode));
}

SplitTunnelConfig SplitTunnelConfig::fromJson(const boost::json::object& json) {
  const platform::JsonObjectReader reader(json);
  SplitTunnelConfig config;
  config.enabled = reader.optionalBoolean("enabled").value_or(false);
  // The index of the matched name is the enum value. Without a stored mode the default, exclude,
  // stays.
  if (const auto mode = reader.optionalOneOf("mode", kModeNames)) {
    config.mode = static_cast<SplitTunnelMode>(*mode);
  }
  config.packages = reader.optionalStringList("packages").value_or(std::vector<std::string>{});
  return config;
}

boost::json::object SplitTunnelConfig::toJson() const {
  boost::json::object json;
  json["enabled"] = enabled;
  json["mode"] = storedName(mode);
  json["packages"] = boost::json::array(packages.begin(), packages.end());
  return json;
}

std::string SplitTunnelConfig::toString() const {
  std::string text = "SplitTunnelConfig(enabled: " + std::string(enabled ? "true" : "false") +
                     ", mode: " + app::toString(mode) + ", packages: [";
  for (std::size_t i = 0; i < packages.size(); ++i) text += (i ? ", " : "") + packages[i];
  return text + "])";
}

}  // namespace app
