/*
 * Checks the destination table and the two functions on it with real translations, without
 * building any widgets. The expected numbers are positions in that table, so reordering the
 * destinations means updating all three tests.
 */
#include "app/features/shell/shell_destinations.h"

#include <gtest/gtest.h>

#include "app/l10n/lookup_app_localizations.h"

namespace app {
namespace {

// The destinations own their strings, so the result does not depend on the looked-up texts.
std::vector<ShellDestination> english() {
  return destinationsFor(*lookupAppLocalizations(ui::Locale{"en", ""}));
}

TEST(ShellDestinationsTest, SevenDestinationsInTheirOrderInEnglishAndRussian) {
  auto en = english();
  std::vector<std::string> paths, labels;
  for (const auto& d : en) {
    paths.push_back(d.path);
    labels.push_back(d.label);
  }
  // The whole order is compared, because swipes and the selected index both rely on it.
  EXPECT_EQ(paths, (std::vector<std::string>{"/premium", "/", "/folder-browser", "/webdav-client",
                                             "/quick-settings", "/my-server", "/settings"}));
  EXPECT_EQ(labels[1], "Home");
  EXPECT_EQ(labels[2], "My folder");
  EXPECT_EQ(labels[6], "Settings");
  auto ru = destinationsFor(*lookupAppLocalizations(ui::Locale{"ru", ""}));
  EXPECT_EQ(ru[1].label, "Главная");
  // Guards against a destination left without a Russian label; the index is printed on failure.
  for (std::size_t i = 0; i < ru.size(); ++i) EXPECT_FALSE(ru[i].label.empty()) << i;
}

TEST(ShellDestinationsTest, ALocationSelectsTheDestinationItBelongsTo) {
  auto all = english();
  // Covers exact paths, subpages, screens grouped under settings, and unknown locations with and
  // without a query, which fall back to home at 1.
  const std::vector<std::pair<const char*, int>> cases{
      {"/", 1},
      {"/premium", 0},
      {"/folder-browser", 2},
      {"/webdav-client", 3},
      {"/quick-settings", 4},
      {"/my-server", 5},
      {"/settings", 6},
      {"/servers/edit/abc", 6},
      {"/servers/add", 6},
      {"/routing", 6},
      {"/split-tunneling", 6},
      {"/logs", 6},
      {"/mock-location", 1},  // no destination of its own
      {"/app-lock", 1},
      {"/ignore-rules", 1},
      {"/reset-password?token=x", 1},
      {"/confirm-contact?token=x", 1},
  };
  for (const auto& [location, index] : cases) {
    EXPECT_EQ(selectedDestination(location, all), index) << location;
  }
  // With home missing as well, the last fallback applies and the first entry is selected.
  std::vector<ShellDestination> withoutHome{all[0], all[6]};
  EXPECT_EQ(selectedDestination("/mock-location", withoutHome), 0);
}

TEST(ShellDestinationsTest, SwipesMoveOneDestinationButNeverToTheAccount) {
  auto all = english();
  struct Case {
    int selected;
    std::optional<double> velocity;
    std::optional<std::string> target;
  };
  // The pair -249.9 and -250 pins the speed limit from both sides. The remaining rows cover both
  // directions, both ends of the list and the barred account destination.
  const std::vector<Case> cases{
      {1, std::nullopt, std::nullopt}, {1, -249.9, std::nullopt},
      {1, -250, "/folder-browser"},    {2, 250, "/"},
      {2, 0.0, std::nullopt},   // too slow, whatever the direction
      {1, 900, std::nullopt},   // the account destination
      {6, -900, std::nullopt},  // nothing after settings
      {0, 900, std::nullopt},   // nothing before the account
      {5, 300, "/quick-settings"},
  };
  for (const auto& c : cases) {
    // A missing velocity is printed as -1, in the failure message only.
    EXPECT_EQ(swipeTarget(c.selected, c.velocity, all), c.target)
        << c.selected << " at " << c.velocity.value_or(-1);
  }
}

}  // namespace
}  // namespace app
