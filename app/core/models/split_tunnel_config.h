#pragma once

#include <boost/json/fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class SplitTunnelMode {
  // Everything through the tunnel but the listed applications.
  exclude,
  // Only the listed applications through the tunnel.
  include,
};

std::string_view storedName(SplitTunnelMode mode);
// "SplitTunnelMode.include".
std::string toString(SplitTunnelMode mode);

struct SplitTunnelConfig {
  bool enabled = false;
  SplitTunnelMode mode = SplitTunnelMode::exclude;
  // Application ids in the user's order.
  std::vector<std::string> packages;

  // Absent keys take the defaults; throws platform::JsonReadError for a mistyped key or an
  // unknown mode.
  static SplitTunnelConfig fromJson(const boost::json::object& json);
  boost::json::object toJson() const;
  // "SplitTunnelConfig(enabled: …, mode: …, packages: […])".
  std::string toString() const;

  friend bool operator==(const SplitTunnelConfig&, const SplitTunnelConfig&) = default;
};

}  // namespace app
