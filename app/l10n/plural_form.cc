#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/l10n/message_table.h"

namespace app::l10n {
namespace {

// ICU builds a rule set from its data on each forLocale; a language's rules never change.
const icu::PluralRules& rulesFor(const std::string& localeName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
  std::lock_guard lock(mutex);
  auto& rules = cache[localeName];
  if (!rules) {
    UErrorCode status = U_ZERO_ERROR;
    rules.reset(icu::PluralRules::forLocale(icu::Locale(localeName.c_str()), status));
    if (U_FAILURE(status) || !rules) {
      throw std::runtime_error("no plural rules for " + localeName + ": " + u_errorName(status));
    }
  }
  return *rules;
}

std::string category(const std::string& localeName, std::int64_t count) {
  // Doubles hold every count up to 2^53 exactly.
  icu::UnicodeString keyword = rulesFor(localeName).select(static_cast<double>(count));
  std::string out;
  return keyword.toUTF8String(out);
}

}  // namespace

std::string_view pluralForm(const std::string& localeName, const PluralForms& forms,
                            std::int64_t count) {
  // Exact 0, 1 and 2 win over the rules where the language gives those forms.
  if (count == 0 && forms.zero) return forms.zero;
  if (count == 1 && forms.one) return forms.one;
  if (count == 2 && forms.two) return forms.two;
  const std::string form = category(localeName, count);
  const char* chosen = nullptr;
  if (form == "zero") {
    chosen = forms.zero;
  } else if (form == "one") {
    chosen = forms.one;
  } else if (form == "two") {
    chosen = forms.two ? forms.two : forms.few;
  } else if (form == "few") {
    chosen = forms.few;
  } else if (form == "many") {
    chosen = forms.many;
  }
  return chosen ? chosen : forms.other;
}

}  // namespace app::l10n
