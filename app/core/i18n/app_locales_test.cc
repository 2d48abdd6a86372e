/*
 * Tests of AppLocales as pure functions: tables of system locales go in as text, are parsed by
 * ui::Locale, and the resolved language or the full picker order is compared. Orders are checked
 * as complete lists, so a lost or doubled language fails as well as a misplaced one.
 */
#include "app/core/i18n/app_locales.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

std::vector<std::string> languages(const std::vector<ui::Locale>& locales) {
  std::vector<std::string> codes;
  for (const ui::Locale& locale : locales) codes.push_back(locale.language);
  return codes;
}

TEST(AppLocales, ResolvesSystemLocales) {
  struct Case {
    std::string system;
    std::string resolved;
  };
  // en_RU and de_KZ resolve by country, "be" and kk_US by language, and en_by shows that the
  // country's case does not matter. pl_PL has no match and falls to English.
  const Case cases[] = {
      {"de_AT", "de"}, {"pt_BR", "pt"}, {"zh_Hant_TW", "zh"}, {"pl_PL", "en"},
      {"en_RU", "ru"}, {"uk_UA", "ru"}, {"de_KZ", "ru"},      {"be", "ru"},
      {"kk_US", "ru"}, {"en_by", "ru"}, {"ja_JP", "ja"},      {"iw_IL", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppLocales::resolve(ui::Locale::parse(c.system)), (ui::Locale{c.resolved, ""}))
        << c.system;
  }
  // The match is by language alone, and the candidate keeps its own country.
  EXPECT_EQ(AppLocales::resolve({"fr", "FR"}, {{"de", ""}, {"fr", "CA"}}),
            (ui::Locale{"fr", "CA"}));
  // English is the last resort even when the candidates lack it.
  EXPECT_EQ(AppLocales::resolve({"fr", "FR"}, {{"de", ""}}), (ui::Locale{"en", ""}));
}

TEST(AppLocales, OrdersThePickerForTheSystemLocale) {
  struct Case {
    std::string system;
    std::vector<std::string> choices;
  };
  // uk_UA puts its own language second, after Russian. pl_PL has no entry of its own, so it gets
  // the same order as en_US.
  const Case cases[] = {
      {"uk_UA",
       {"ru", "uk", "en", "de", "fr", "es", "it", "pt", "tr", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"de_DE",
       {"de", "en", "ru", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"pl_PL",
       {"en", "ru", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"ru_RU",
       {"ru", "en", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"en_US",
       {"en", "ru", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"kk_KZ",
       {"ru", "kk", "en", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "zh", "ja", "ko", "ar"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languages(AppLocales::choices(ui::Locale::parse(c.system))), c.choices) << c.system;
  }
}

TEST(AppLocales, NamesLanguagesInTheirOwnWords) {
  EXPECT_EQ(AppLocales::name({"kk", "KZ"}), "Қазақша");
  EXPECT_EQ(AppLocales::name({"zh", ""}), "中文");
  // An unsupported language has no name here, so its code is shown.
  EXPECT_EQ(AppLocales::name({"pl", ""}), "pl");
}

}  // namespace
}  // namespace app
