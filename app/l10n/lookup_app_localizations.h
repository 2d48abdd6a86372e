#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"

namespace app {

// The languages of the catalogue, in alphabetical order: the app's supported locales.
inline constexpr std::string_view kAppLocalizationsLanguages[] = {
    "ar", "be", "de", "en", "es", "fr", "it", "ja", "kk", "ko", "pt", "ru", "tr", "uk", "zh"};

// Raised for a locale whose language the catalogue lacks; the message names the locale.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  explicit UnsupportedLocaleError(const ui::Locale& locale);
};

bool isAppLocalizationsSupported(const ui::Locale& locale);

// A new catalogue of the locale's language; the country plays no part.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const ui::Locale& locale);

// For code outside screens: the chosen language, else the system's as it is (the screens'
// resolution does not apply), in English when the catalogue lacks that language.
std::unique_ptr<AppLocalizations> lookupAppLocalizationsOutsideScreens(
    const std::optional<ui::Locale>& chosen, const ui::Locale& system);

}  // namespace app
