#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class RouteTarget {
  // Through the server named by the rule's serverId.
  server,
  direct,
  block,
  // The general routing.
  useDefault,
};

// The stored name, such as "useDefault".
std::string_view storedName(RouteTarget target);
// "RouteTarget.direct".
std::string toString(RouteTarget target);

// Where one application's traffic goes.
struct AppRouteRule {
  std::string packageName;
  // The application's user id as the list of installed applications reports it.
  std::int64_t uid = 0;
  RouteTarget target = RouteTarget::useDefault;
  // Set for RouteTarget::server only.
  std::optional<std::string> serverId;

  // Throws platform::JsonReadError for a missing or mistyped key or an unknown target.
  static AppRouteRule fromJson(const boost::json::object& json);
  boost::json::object toJson() const;
  // "AppRouteRule(packageName: …, uid: …, target: …, serverId: …)".
  std::string toString() const;

  friend bool operator==(const AppRouteRule&, const AppRouteRule&) = default;
};

}  // namespace app
