/*
 * Checks that a country does not hinder the language match and that each advertised locale is
 * really supported.
 */
#include "app/l10n/app_localizations_delegate.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(AppLocalizationsDelegate, LoadsTheCatalogueOfSupportedLanguagesOnly) {
  const AppLocalizationsDelegate delegate;
  EXPECT_EQ(delegate.type(), std::type_index(typeid(AppLocalizations)));
  EXPECT_TRUE(delegate.isSupported({"de", "AT"}));
  EXPECT_FALSE(delegate.isSupported({"pl", "PL"}));
  // The pointer comes back without its type, so the cast must name the type that load() stored.
  auto loaded = std::static_pointer_cast<const AppLocalizations>(delegate.load({"de", "AT"}));
  EXPECT_EQ(loaded->localeName(), "de");

  const std::vector<ui::Locale> supported = appLocalizationsSupportedLocales();
  // The number has to follow when a language is added or removed.
  ASSERT_EQ(supported.size(), 15u);
  for (const ui::Locale& locale : supported) {
    EXPECT_TRUE(locale.country.empty());
    EXPECT_TRUE(delegate.isSupported(locale)) << locale.language;
  }
}

}  // namespace
}  // namespace app
