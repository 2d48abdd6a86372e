/*
 * Decides which supported language a system locale gets and in what order the picker offers them
 * all. The language table drives everything: it gives the supported list, the native names and the
 * order of the picker's tail. Resolving looks at the country first, then at the language, and the
 * picker builds on that result to choose its first entries.
 */
#include "app/core/i18n/app_locales.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "app/l10n/locale_codes.h"

namespace app {
namespace {

struct Language {
  std::string_view code;
  std::string_view name;
};

// The order here is the picker's order after its first entries.
constexpr Language kLanguages[] = {
    {"ru", "Русский"},    {"en", "English"},    {"de", "Deutsch"},   {"fr", "Français"},
    {"es", "Español"},    {"it", "Italiano"},   {"pt", "Português"}, {"tr", "Türkçe"},
    {"uk", "Українська"}, {"be", "Беларуская"}, {"kk", "Қазақша"},   {"zh", "中文"},
    {"ja", "日本語"},     {"ko", "한국어"},     {"ar", "العربية"},
};

struct CountryLanguage {
  std::string_view country;
  std::string_view language;
};

// Countries whose system locales get Russian; each country's own language for the picker.
constexpr CountryLanguage kRussianCountries[] = {
    {"RU", "ru"}, {"UA", "uk"}, {"KZ", "kk"}, {"BY", "be"}};

constexpr std::string_view kRussianFamily[] = {"ru", "uk", "be", "kk"};

std::string upper(std::string text) {
  // The cast matters: std::toupper is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The country is compared in upper case, so en_by matches BY and gives "be".
std::optional<std::string_view> countryLanguage(const ui::Locale& locale) {
  const std::string country = upper(currentCodes(locale).country);
  for (const CountryLanguage& entry : kRussianCountries) {
    if (entry.country == country) return entry.language;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<ui::Locale>& AppLocales::supported() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<ui::Locale> locales = [] {
    std::vector<ui::Locale> all;
    for (const Language& language : kLanguages) all.push_back({std::string(language.code), ""});
    return all;
  }();
  return locales;
}

ui::Locale AppLocales::resolve(const ui::Locale& locale, const std::vector<ui::Locale>& available) {
  const ui::Locale russian{"ru", ""};
  // The country outranks the language: en_RU and de_KZ both give Russian, whether or not
  // `available` holds it.
  if (countryLanguage(locale)) return russian;
  const std::string language = currentCodes(locale).language;
  // Catches family languages used elsewhere, such as kk_US.
  if (std::ranges::find(kRussianFamily, language) != std::end(kRussianFamily)) return russian;
  for (const ui::Locale& candidate : available) {
    // The candidate is returned as it stands, with its own country: fr_FR against fr_CA gives
    // fr_CA.
    if (currentCodes(candidate).language == language) return candidate;
  }
  return {"en", ""};
}

std::string AppLocales::name(const ui::Locale& locale) {
  const std::string language = currentCodes(locale).language;
  for (const Language& entry : kLanguages) {
    if (entry.code == language) return std::string(entry.name);
  }
  return language;
}

std::vector<ui::Locale> AppLocales::choices(const ui::Locale& system) {
  std::vector<ui::Locale> ordered;
  // Adds a language once; a repeated or unsupported code does nothing, so the steps below may
  // overlap freely.
  auto add = [&](std::string_view code) {
    for (const ui::Locale& locale : supported()) {
      if (locale.language == code && std::ranges::find(ordered, locale) == ordered.end()) {
        ordered.push_back(locale);
      }
    }
  };
  if (resolve(system).language == "ru") {
    add("ru");
    // kk_KZ starts ru, kk, en. For kk_US the country names no language, so kk keeps its place in
    // the table.
    if (auto own = countryLanguage(system)) add(*own);
    add("en");
  } else {
    add(currentCodes(system).language);
    add("en");
    add("ru");
  }
  // Fills in the rest in table order.
  for (const ui::Locale& locale : supported()) add(locale.language);
  return ordered;
}

}  // namespace app
