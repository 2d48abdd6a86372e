/*
 * Checks the texts of sharePickCount in the catalogue's languages against texts derived here.
 * formsByLanguage holds the expected wording, icuCategory asks ICU for the plural category, and
 * expectedText combines the two into the text for one count. One test sweeps counts through this
 * path; the other compares fixed texts, which still tells if the derivation and the catalogue
 * share a mistake.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <map>
#include <memory>
#include <string>

#include "app/l10n/lookup_app_localizations.h"

namespace app {
namespace {

using Forms = std::map<std::string, std::string>;

// The forms each language gives for the count of items being saved.
const std::map<std::string, Forms>& formsByLanguage() {
  static const std::map<std::string, Forms> forms = {
      {"ar",
       {{"zero", "لا عناصر"},
        {"one", "عنصر واحد"},
        {"two", "عنصران"},
        {"few", "{1} عناصر"},
        {"many", "{1} عنصرًا"},
        {"other", "{1} عنصر"}}},
      {"be",
       {{"one", "{1} аб'ект"},
        {"few", "{1} аб'екты"},
        {"many", "{1} аб'ектаў"},
        {"other", "{1} аб'екта"}}},
      {"de", {{"one", "{1} Objekt"}, {"other", "{1} Objekte"}}},
      {"en", {{"one", "{1} item"}, {"other", "{1} items"}}},
      {"es", {{"one", "{1} elemento"}, {"other", "{1} elementos"}}},
      {"fr", {{"one", "{1} élément"}, {"other", "{1} éléments"}}},
      {"it", {{"one", "{1} elemento"}, {"other", "{1} elementi"}}},
      {"ja", {{"other", "{1} 件"}}},
      {"kk", {{"other", "{1} нысан"}}},
      {"ko", {{"other", "{1}개 항목"}}},
      {"pt", {{"one", "{1} objeto"}, {"other", "{1} objetos"}}},
      {"ru",
       {{"one", "{1} объект"},
        {"few", "{1} объекта"},
        {"many", "{1} объектов"},
        {"other", "{1} объекта"}}},
      {"tr", {{"other", "{1} öğe"}}},
      {"uk",
       {{"one", "{1} об'єкт"},
        {"few", "{1} об'єкти"},
        {"many", "{1} об'єктів"},
        {"other", "{1} об'єкта"}}},
      {"zh", {{"other", "{1} 项"}}},
  };
  return forms;
}

std::string icuCategory(const std::string& language, std::int64_t count) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  return rules->select(static_cast<double>(count)).toUTF8String(out);
}

// Exact 0, 1 and 2 take their own forms where given; otherwise ICU's category picks the form,
// falling back as the category allows.
std::string expectedText(const std::string& language, std::int64_t count) {
  // at throws for a language without a row, so one added to the catalogue needs its forms here
  // too.
  const Forms& forms = formsByLanguage().at(language);
  auto given = [&](const std::string& form) { return forms.contains(form); };
  std::string form;
  if (count == 0 && given("zero")) {
    form = "zero";
  } else if (count == 1 && given("one")) {
    form = "one";
  } else if (count == 2 && given("two")) {
    form = "two";
  } else {
    // French has no zero form, so 0 comes here, where ICU says "one" and the text becomes "0
    // élément".
    const std::string category = icuCategory(language, count);
    if (given(category)) {
      form = category;
    } else if (category == "two" && given("few")) {
      form = "few";
    } else {
      // Kazakh 1 is "one" to ICU, but the table gives the language just "other", so the text is "1
      // нысан".
      form = "other";
    }
  }
  std::string text = forms.at(form);
  // The Arabic forms for 0, 1 and 2 have no marker and stay as they are. Elsewhere the number goes
  // in as plain digits, so 1000000 gets no separators.
  if (auto at = text.find("{1}"); at != std::string::npos) {
    text.replace(at, 3, std::to_string(count));
  }
  return text;
}

TEST(SharePickCount, FollowsTheCldrRulesOfEveryLanguage) {
  for (std::string_view code : kAppLocalizationsLanguages) {
    const std::string language(code);
    auto l10n = lookupAppLocalizations({language, ""});
    // The range takes in the teens twice, 11 to 14 and 111 to 114, where Russian leaves the
    // pattern of the last digit: 21 is "one", but 11 and 111 are "many".
    for (std::int64_t count = 0; count <= 200; ++count) {
      ASSERT_EQ(l10n->sharePickCount(count), expectedText(language, count))
          << language << " " << count;
    }
    // CLDR data that gives Spanish, French, Italian and Portuguese a "many" for whole millions
    // leads to a category without a form in the table, which must end in "other".
    EXPECT_EQ(l10n->sharePickCount(1000000), expectedText(language, 1000000)) << language;
  }
}

TEST(SharePickCount, KnownRows) {
  struct Case {
    std::string language;
    std::int64_t count;
    std::string text;
  };
  const Case cases[] = {
      {"en", 0, "0 items"},    {"en", 1, "1 item"},
      {"en", 2, "2 items"},    {"ru", 1, "1 объект"},
      {"ru", 21, "21 объект"}, {"ru", 2, "2 объекта"},
      {"ru", 5, "5 объектов"}, {"ru", 11, "11 объектов"},
      {"ar", 0, "لا عناصر"},   {"ar", 1, "عنصر واحد"},
      {"ar", 2, "عنصران"},     {"ar", 3, "3 عناصر"},
      {"ar", 11, "11 عنصرًا"},  {"ar", 100, "100 عنصر"},
      {"fr", 0, "0 élément"},  {"pt", 0, "0 objeto"},
      {"ja", 1, "1 件"},       {"ko", 1, "1개 항목"},
      {"tr", 1, "1 öğe"},      {"kk", 1, "1 нысан"},
      {"zh", 1, "1 项"},       {"de", 1000000, "1000000 Objekte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookupAppLocalizations({c.language, ""})->sharePickCount(c.count), c.text)
        << c.language << " " << c.count;
  }
}

}  // namespace
}  // namespace app
