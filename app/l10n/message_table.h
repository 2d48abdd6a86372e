#pragma once

// What a language class of the catalogue is made of: its texts as constant data, and the two
// routines that turn a text and its arguments into what the screen shows.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace app::l10n {

// The forms that a language gives for a plural message; null where it gives none.
struct PluralForms {
  const char* zero;
  const char* one;
  const char* two;
  const char* few;
  const char* many;
  const char* other;
};

struct MessageTable {
  std::span<const std::string_view> texts;
  std::span<const PluralForms> plurals;
};

// Replaces {1}, {2}, ... with the arguments, each unchanged.
std::string fill(std::string_view text, std::initializer_list<std::string> args);

// The form that `count` takes in the language `localeName` by the CLDR plural rules.
std::string_view pluralForm(const std::string& localeName, const PluralForms& forms,
                            std::int64_t count);

}  // namespace app::l10n
