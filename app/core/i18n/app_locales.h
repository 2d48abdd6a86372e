#pragma once

// The interface languages as the language picker and the app shell see them: which language a
// system locale resolves to, the picker's order, and each language's own name.

#include <string>
#include <vector>

#include "ui/l10n_scope/localizations.h"

namespace app {

struct AppLocales {
  // The fifteen languages, language-only, in the picker's order after its first entries.
  static const std::vector<ui::Locale>& supported();

  // Russian for the countries and languages of the Russian family, else the candidate of the
  // same language, else English.
  static ui::Locale resolve(const ui::Locale& locale,
                            const std::vector<ui::Locale>& available = supported());

  // The native name of the locale's language; the code itself for a language not supported.
  static std::string name(const ui::Locale& locale);

  // All fifteen languages, the likeliest for this system first.
  static std::vector<ui::Locale> choices(const ui::Locale& system);
};

}  // namespace app
