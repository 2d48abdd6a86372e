/*
 * Replaces deprecated language and country codes through two fixed tables and writes a locale as
 * text.
 */
#include "app/l10n/locale_codes.h"

#include <string_view>

namespace app {
namespace {

struct Replacement {
  std::string_view deprecated;
  std::string_view current;
};

constexpr Replacement kLanguages[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
};

constexpr Replacement kCountries[] = {
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
};

// The match is exact and a code not in the table is returned unchanged: "iw" gives "he", "IW"
// stays.
template <std::size_t N>
std::string current(const std::string& code, const Replacement (&table)[N]) {
  for (const Replacement& r : table) {
    if (code == r.deprecated) return std::string(r.current);
  }
  return code;
}

}  // namespace

ui::Locale currentCodes(const ui::Locale& locale) {
  // Each part is looked up by itself: {"in", "TP"} gives {"id", "TL"}.
  return {current(locale.language, kLanguages), current(locale.country, kCountries)};
}

std::string localeText(const ui::Locale& locale) {
  return locale.country.empty() ? locale.language : locale.language + "_" + locale.country;
}

}  // namespace app
