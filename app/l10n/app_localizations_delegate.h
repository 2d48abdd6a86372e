#pragma once

// Loads the app's catalogue into the UI layer's localisation scope; screens then read it with
// ui::Localizations::of<AppLocalizations>(context).

#include <memory>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"

namespace app {

class AppLocalizationsDelegate final : public ui::TypedLocalizationsDelegate<AppLocalizations> {
 public:
  bool isSupported(const ui::Locale& locale) const override;
  std::shared_ptr<const void> load(const ui::Locale& locale) const override;
};

// The catalogue's languages as language-only locales, for the app's supported locales.
std::vector<ui::Locale> appLocalizationsSupportedLocales();

}  // namespace app
