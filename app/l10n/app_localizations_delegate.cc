/*
 * Serves the app's catalogue through the UI layer's delegate interface and derives the supported
 * locales from the catalogue's own language table.
 */
#include "app/l10n/app_localizations_delegate.h"

#include <string>

#include "app/l10n/lookup_app_localizations.h"

namespace app {

bool AppLocalizationsDelegate::isSupported(const ui::Locale& locale) const {
  return isAppLocalizationsSupported(locale);
}

std::shared_ptr<const void> AppLocalizationsDelegate::load(const ui::Locale& locale) const {
  // Converted to AppLocalizations before the type is erased, so a cast back to that type is valid.
  return std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(locale));
}

std::vector<ui::Locale> appLocalizationsSupportedLocales() {
  std::vector<ui::Locale> locales;
  for (std::string_view code : kAppLocalizationsLanguages)
    locales.push_back({std::string(code), ""});
  return locales;
}

}  // namespace app
