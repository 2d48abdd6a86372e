/*
 * Pins down the stored JSON of a rule, the messages for refused input and the text forms. The JSON
 * cases go through read, which parses the text and passes the object to fromJson, so they cover
 * the path that stored rules take.
 */
#include "app/features/routing/app_route_rule.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {
namespace {

// The text must hold a JSON object at the top level; as_object throws for other kinds of value,
// before fromJson is reached.
AppRouteRule read(std::string_view json) {
  return AppRouteRule::fromJson(boost::json::parse(json).as_object());
}

TEST(AppRouteRule, RoundTripsWithServerIdAlwaysWritten) {
  const struct {
    AppRouteRule rule;
    const char* json;
  } cases[] = {
      {{"org.telegram.desktop", 1000, RouteTarget::direct, std::nullopt},
       R"({"packageName":"org.telegram.desktop","uid":1000,"target":"direct","serverId":null})"},
      {{"firefox", 1001, RouteTarget::server, "srv-id"},
       R"({"packageName":"firefox","uid":1001,"target":"server","serverId":"srv-id"})"},
      {{"steam", 1002, RouteTarget::useDefault, std::nullopt},
       R"({"packageName":"steam","uid":1002,"target":"useDefault","serverId":null})"},
  };
  for (const auto& c : cases) {
    // The comparison is on the exact text, so the order in which toJson inserts its keys matters
    // too.
    EXPECT_EQ(platform::encodeJson(c.rule.toJson()), c.json);
    EXPECT_EQ(read(c.json), c.rule);
  }
}

// The fraction is cut off, not rounded: 10123.7 gives 10123, where rounding would give 10124. An
// absent serverId reads the same as a null one.
TEST(AppRouteRule, ReadsRealUidsTruncatedAndAbsentServerId) {
  EXPECT_EQ(read(R"({"packageName":"p","uid":10123.7,"target":"block"})"),
            (AppRouteRule{"p", 10123, RouteTarget::block, std::nullopt}));
}

// Target names match by case, so "Direct" is refused though "direct" is known, and a uid written
// as the string "1" is not converted.
TEST(AppRouteRule, RefusesMissingOrUnknownValues) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"packageName":"p","uid":1})", "key 'target': expected string, got nothing"},
      {R"({"packageName":"p","uid":1,"target":"Direct"})",
       "key 'target': `Direct` is not one of the supported values: server, direct, block, "
       "useDefault"},
      {R"({"packageName":"p","uid":"1","target":"direct"})", "key 'uid': expected int, got string"},
      {R"({"uid":1,"target":"direct"})", "key 'packageName': expected string, got nothing"},
  };
  for (const auto& c : cases) {
    try {
      read(c.json);
      // Reached only when read accepts the input; without it such a case would pass unnoticed.
      ADD_FAILURE() << c.json;
    } catch (const platform::JsonReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(AppRouteRule, TextForms) {
  EXPECT_EQ((AppRouteRule{"p", 7, RouteTarget::server, "s1"}).toString(),
            "AppRouteRule(packageName: p, uid: 7, target: RouteTarget.server, serverId: s1)");
  EXPECT_EQ(toString(RouteTarget::useDefault), "RouteTarget.useDefault");
}

}  // namespace
}  // namespace app
