/*
 * Picks the catalogue class for a locale by its language code alone. The two lookups and the
 * support check all go through find, which first replaces deprecated codes and then scans a
 * compile-time table of codes and factories. They differ on a miss: the support check says false,
 * one lookup throws, and the other falls back to English.
 */
#include "app/l10n/lookup_app_localizations.h"

#include "app/l10n/app_localizations_languages.h"
#include "app/l10n/locale_codes.h"

namespace app {
namespace {

template <typename Language>
std::unique_ptr<AppLocalizations> make() {
  return std::make_unique<Language>();
}

struct Entry {
  std::string_view code;
  std::unique_ptr<AppLocalizations> (*create)();
};

constexpr Entry kLanguages[] = {
    {"ar", make<AppLocalizationsAr>}, {"be", make<AppLocalizationsBe>},
    {"de", make<AppLocalizationsDe>}, {"en", make<AppLocalizationsEn>},
    {"es", make<AppLocalizationsEs>}, {"fr", make<AppLocalizationsFr>},
    {"it", make<AppLocalizationsIt>}, {"ja", make<AppLocalizationsJa>},
    {"kk", make<AppLocalizationsKk>}, {"ko", make<AppLocalizationsKo>},
    {"pt", make<AppLocalizationsPt>}, {"ru", make<AppLocalizationsRu>},
    {"tr", make<AppLocalizationsTr>}, {"uk", make<AppLocalizationsUk>},
    {"zh", make<AppLocalizationsZh>},
};

// The table and the public list must agree in order as well as content, so a language is added at
// the same place in both or the build stops. A longer table stops it too, since reading past the
// public list is no constant expression.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
    if (kLanguages[i].code != kAppLocalizationsLanguages[i]) return false;
  }
  return std::size(kLanguages) == std::size(kAppLocalizationsLanguages);
}());

const Entry* find(const ui::Locale& locale) {
  const std::string language = currentCodes(locale).language;
  for (const Entry& entry : kLanguages) {
    if (entry.code == language) return &entry;
  }
  return nullptr;
}

}  // namespace

UnsupportedLocaleError::UnsupportedLocaleError(const ui::Locale& locale)
    : std::runtime_error("AppLocalizations.delegate failed to load unsupported locale \"" +
                         localeText(currentCodes(locale)) +
                         "\". This is likely an issue with the generation of the message "
                         "catalogue; please report it together with the locale named here.") {}

bool isAppLocalizationsSupported(const ui::Locale& locale) { return find(locale) != nullptr; }

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const ui::Locale& locale) {
  const Entry* entry = find(locale);
  if (!entry) throw UnsupportedLocaleError(locale);
  return entry->create();
}

std::unique_ptr<AppLocalizations> lookupAppLocalizationsOutsideScreens(
    const std::optional<ui::Locale>& chosen, const ui::Locale& system) {
  // The choice is settled before the search: an unsupported chosen "xx" on a Ukrainian system
  // gives English, not Ukrainian.
  const Entry* entry = find(chosen.value_or(system));
  return entry ? entry->create() : std::make_unique<AppLocalizationsEn>();
}

}  // namespace app
