#pragma once

// The page of "/routing": a route per installed application (the main route, straight past the
// tunnel, blocked, or one server), stored at once and applied to a running tunnel.

#include <optional>
#include <string>
#include <vector>

#include "app/features/routing/app_route_rule.h"
#include "ui/state/state_provider.h"
#include "ui/widgets/widget.h"

namespace app {

// Both app-wide, so they outlive the page.
extern const ui::StateProvider<std::string> routingSearchQueryProvider;
extern const ui::StateProvider<bool> routingIncludeSystemProvider;

// The value of an application's row: "default", "direct", "block" or "srv:" and a server id.
std::string routeRuleKey(const std::optional<AppRouteRule>& rule);

ui::WidgetPtr RoutingScreen();

}  // namespace app
