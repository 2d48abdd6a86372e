/*
 * Checks generated colour schemes by measured lightness and by hue, then the theme built from
 * them, then how a Theme widget reaches the widgets that depend on it. The scheme tests compare
 * tones or channels instead of exact colours, so small rounding differences pass. The widget test
 * pumps several trees through one WidgetTester and counts builds, so its steps depend on their
 * order: each pump updates what the one before it left.
 */
#include "ui/theme/theme.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// CIE L* of a colour, the "tone" of the tonal palettes, computed apart from the code under test.
double tone(Color c) {
  // Undoes the sRGB transfer curve, since the channel weights below apply to linear light and not
  // to the stored values.
  auto linear = [](int v) {
    double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  double y = 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
  // The cube root holds only above 216/24389; darker colours follow a straight line in y. White
  // has y = 1 and gives 116 - 16 = 100, black gives 0.
  return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : 24389.0 / 27 * y;
}

const Color kSeed(0xFF16C784);

TEST(ColorSchemeTest, RolesTakeTheirTonesInLightAndDark) {
  struct Role {
    const char* name;
    // A pointer to member lets one row read the same role from both the light and the dark scheme.
    Color ColorScheme::*color;
    double light, dark;
  };
  const Role roles[] = {
      {"primary", &ColorScheme::primary, 40, 80},
      {"onPrimary", &ColorScheme::onPrimary, 100, 20},
      {"primaryContainer", &ColorScheme::primaryContainer, 90, 30},
      {"secondary", &ColorScheme::secondary, 40, 80},
      {"secondaryContainer", &ColorScheme::secondaryContainer, 90, 30},
      {"onSecondaryContainer", &ColorScheme::onSecondaryContainer, 10, 90},
      {"error", &ColorScheme::error, 40, 80},
      {"errorContainer", &ColorScheme::errorContainer, 90, 30},
      {"surface", &ColorScheme::surface, 98, 6},
      {"onSurface", &ColorScheme::onSurface, 10, 90},
      {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, 30, 80},
      {"outline", &ColorScheme::outline, 50, 60},
      {"outlineVariant", &ColorScheme::outlineVariant, 80, 30},
      {"surfaceContainer", &ColorScheme::surfaceContainer, 94, 12},
      {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, 90, 22},
  };
  ColorScheme light = ColorScheme::fromSeed(kSeed, Brightness::light);
  ColorScheme dark = ColorScheme::fromSeed(kSeed, Brightness::dark);
  EXPECT_EQ(light.brightness, Brightness::light);
  EXPECT_EQ(dark.brightness, Brightness::dark);
  for (const Role& r : roles) {
    EXPECT_NEAR(tone(light.*r.color), r.light, 1.0) << r.name;
    EXPECT_NEAR(tone(dark.*r.color), r.dark, 1.0) << r.name;
  }
}

TEST(ColorSchemeTest, KeepsTheSeedsHueWhereChromaShows) {
  for (auto b : {Brightness::light, Brightness::dark}) {
    ColorScheme s = ColorScheme::fromSeed(kSeed, b);
    for (Color c : {s.primary, s.primaryContainer}) {
      // The seed's channels are 22, 199 and 132, so green has to stay the largest in both
      // brightnesses.
      EXPECT_GT(c.green(), c.red());
      EXPECT_GT(c.green(), c.blue());
    }
    // The error roles are red whatever the seed.
    EXPECT_GT(s.error.red(), s.error.green());
  }
}

TEST(ThemeDataTest, OverridesWinAndTextFollowsTheAdjustedScheme) {
  ThemeData theme = ThemeData::fromSeed(kSeed, Brightness::dark, [](ColorScheme& s) {
    s.primary = Color(0xFF16C784);
    s.onSurface = Color(0xFFEEEEEE);
  });
  EXPECT_EQ(theme.colorScheme.primary, Color(0xFF16C784));
  EXPECT_EQ(theme.brightness(), Brightness::dark);
  EXPECT_EQ(theme.scaffoldBackground, theme.colorScheme.surface);
  for (const TextStyle* t :
       {&theme.textTheme.headlineSmall, &theme.textTheme.bodyMedium, &theme.textTheme.labelSmall}) {
    // Holds only if the text styles are made after the callback has changed onSurface.
    EXPECT_EQ(t->color, Color(0xFFEEEEEE));
  }
  EXPECT_EQ(theme.textTheme.headlineSmall.fontSize, 24);
  EXPECT_EQ(theme.textTheme.titleSmall.fontSize, 14);
  EXPECT_EQ(theme.textTheme.labelSmall.fontSize, 11);
}

TEST(ThemeTest, DependantsRebuildWhenTheThemeChanges) {
  int builds = 0;
  auto shown = builder([&builds](BuildContext& c) {
    ++builds;
    return Text(Theme::of(c).brightness() == Brightness::dark ? "dark" : "light");
  });
  WidgetTester tester;
  tester.pumpWidget(shown);
  EXPECT_TRUE(tester.exists(tester.text("light")));  // no theme above: the fallback

  tester.pumpWidget(make<Theme>(ThemeData::fromSeed(kSeed, Brightness::dark), shown));
  EXPECT_TRUE(tester.exists(tester.text("dark")));
  // Taken after the dark build, so that the next pump is measured alone.
  int before = builds;
  // The Theme is a new object, but its data compares equal by value and `shown` is the same widget
  // as before, so neither gives a reason to build again.
  tester.pumpWidget(make<Theme>(ThemeData::fromSeed(kSeed, Brightness::dark), shown));
  EXPECT_EQ(builds, before);  // an equal theme rebuilds nobody
  tester.pumpWidget(make<Theme>(ThemeData::fromSeed(kSeed, Brightness::light), shown));
  EXPECT_TRUE(tester.exists(tester.text("light")));
}

}  // namespace
}  // namespace ui
