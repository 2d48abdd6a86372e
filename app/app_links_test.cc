#include "app/app_links.h"

#include <gtest/gtest.h>

#include "ui/loop/loop.h"
#include "ui/router/router.h"

namespace app {
namespace {

TEST(AppLinksTest, LinksLeadToTheirScreensInTheFixedOrder) {
  struct Case {
    const char* link;
    std::optional<std::string> location;
  };
  const std::vector<Case> cases{
      {"skelvan://reset?token=abc", "/reset-password?token=abc"},
      {"https://orvandel.example/account/reset?token=abc", "/reset-password?token=abc"},
      {"skelvan://confirm-email?token=t1", "/confirm-login?token=t1"},
      {"https://orvandel.example/confirm-email/?token=t1", "/confirm-login?token=t1"},
      {"skelvan://confirm-contact?token=t2", "/confirm-contact?token=t2"},
      // Several match: the first test wins.
      {"skelvan://confirm-contact/reset?token=t3", "/reset-password?token=t3"},
      {"skelvan://confirm-email/confirm-contact?token=t4", "/confirm-login?token=t4"},
      // No token still opens the screen, with an empty one.
      {"skelvan://reset", "/reset-password?token="},
      {"skelvan://reset?other=1&token=", "/reset-password?token="},
      // Reserved characters reach the screen unchanged.
      {"skelvan://reset?token=a%20b%26c", "/reset-password?token=a%20b%26c"},
      {"skelvan://reset?token=a+b", "/reset-password?token=a%20b"},
      // Nothing to do.
      {"skelvan://login?u=me", std::nullopt},
      {"https://orvandel.example/account?token=x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(appLinkLocation(c.link), c.location) << c.link;
}

TEST(AppLinksTest, TheRouterGivesTheScreenTheTokenAsItWas) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  ui::Router router(
      {.initialLocation = "/reset-password", .routes = {{"/reset-password", nullptr}}});
  auto location = appLinkLocation("skelvan://reset?token=a%20b%26c%3D");
  ASSERT_TRUE(location);
  auto state = router.match(*location);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->query("token"), "a b&c=");
}

}  // namespace
}  // namespace app
