/*
 * Runs the merge over a table of settings, rules and home LAN states and compares the whole
 * result, including the order of the packages.
 */
#include "app/core/vpn/split_merge.h"

#include <gtest/gtest.h>

namespace app {
namespace {

AppRouteRule rule(std::string app, RouteTarget target) {
  return AppRouteRule{.packageName = std::move(app), .target = target};
}

// In the first case the list a, b, a loses b to its direct rule and the second a as a duplicate,
// then gains both home LAN clients. In the long exclude case vandry leaves the split list and
// orvandel the rules, d and e do not bypass, and a and the second c are already there, so a, c
// remains.
TEST(MergeRoutingIntoSplit, CombinesSettingsRulesAndHomeLanClients) {
  using enum SplitTunnelMode;
  const std::string vandry = "ru.quessa.vandry";
  const std::string orvandel = "ru.quessa.orvandel";
  struct Case {
    const char* what;
    SplitTunnelConfig split;
    std::vector<AppRouteRule> rules;
    bool homeLan;
    SplitResult expected;
  } cases[] = {
      {"include drops bypassing apps and adds the home LAN clients",
       {true, include, {"a", "b", "a"}},
       {rule("b", RouteTarget::direct)},
       true,
       {"include", {"a", vandry, orvandel}}},
      {"include without a home LAN", {true, include, {"a"}}, {}, false, {"include", {"a"}}},
      {"include left empty means no split",
       {true, include, {"b"}},
       {rule("b", RouteTarget::block)},
       false,
       {"none", {}}},
      {"exclude adds direct and block rules once, never the home LAN clients",
       {true, exclude, {"a", vandry}},
       {rule("c", RouteTarget::block), rule("a", RouteTarget::direct),
        rule("d", RouteTarget::server), rule("e", RouteTarget::useDefault),
        rule("c", RouteTarget::direct), rule(orvandel, RouteTarget::direct)},
       true,
       {"exclude", {"a", "c"}}},
      {"home LAN clients with a rule bypass while no home LAN is routed",
       {true, exclude, {}},
       {rule(vandry, RouteTarget::direct)},
       false,
       {"exclude", {vandry}}},
      {"disabled split with a block rule",
       {false, include, {"a"}},
       {rule("c", RouteTarget::block)},
       true,
       {"exclude", {"c"}}},
      {"disabled split without bypass rules",
       {false, exclude, {"a"}},
       {rule("d", RouteTarget::server)},
       true,
       {"none", {}}},
  };
  for (const auto& c : cases) {
    // The case's text is printed on a failure, since the loop gives no other hint which one it
    // was.
    EXPECT_EQ(mergeRoutingIntoSplit(c.split, c.rules, c.homeLan), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace app
