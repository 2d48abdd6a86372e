/*
 * Turns an application's routing rule into JSON and back, and into readable text. One table of
 * target names serves both directions: writing indexes it by the enum's value, and reading casts
 * the position of the matched name back to the enum.
 */
#include "app/features/routing/app_route_rule.h"

#include <array>
#include <boost/json/value.hpp>

#include "platform/json/json_reader.h"

namespace app {
namespace {

// The order must be that of RouteTarget. RouteTarget::direct has the value 1 and finds "direct" at
// index 1; reordering only one of the two would change the meaning of stored rules.
constexpr std::array<std::string_view, 4> kTargetNames = {"server", "direct", "block",
                                                          "useDefault"};

}  // namespace

std::string_view storedName(RouteTarget target) {
  return kTargetNames[static_cast<std::size_t>(target)];
}

std::string toString(RouteTarget target) {
  return "RouteTarget." + std::string(storedName(target));
}

AppRouteRule AppRouteRule::fromJson(const boost::json::object& json) {
  const platform::JsonObjectReader reader(json);
  return AppRouteRule{
      .packageName = reader.string("packageName"),
      .uid = reader.integer("uid"),
      .target = static_cast<RouteTarget>(reader.oneOf("target", kTargetNames)),
      .serverId = reader.optionalString("serverId"),
  };
}

boost::json::object AppRouteRule::toJson() const {
  boost::json::object json;
  json["packageName"] = packageName;
  json["uid"] = uid;
  json["target"] = storedName(target);
  // Without a server the key is still written, with an explicit null.
  json["serverId"] = serverId ? boost::json::value(*serverId) : boost::json::value(nullptr);
  return json;
}

std::string AppRouteRule::toString() const {
  return "AppRouteRule(packageName: " + packageName + ", uid: " + std::to_string(uid) +
         ", target: " + app::toString(target) + ", serverId: " + serverId.value_or("null") + ")";
}

}  // namespace app
