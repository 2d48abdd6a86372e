/*
 * Checks what a text field accepts from typing, and that a bad filter fails early. The first test
 * builds a fresh field for each row, types into it and reads it back; the second needs no tree, as
 * the throw comes from TextField() itself.
 */
#include <gtest/gtest.h>

#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

TEST(TextFieldInputTest, LengthCountsCharactersAsReadAndFiltersMatchTheWholeText) {
  struct Case {
    const char* name;
    std::optional<int> maxLength;
    std::string filter;
    std::string typed;
    bool accepted;
  };
  // The accents are ten code points but five characters, and the emoji row is seven code points
  // but two characters, so both just fit.
  const Case cases[] = {
      {"Cyrillic under the limit", 5, "", "Прив", true},
      {"Cyrillic over the limit", 5, "", "Привет", false},
      {"combining accents", 5, "", "e\u0301e\u0301e\u0301e\u0301e\u0301", true},
      {"a family emoji and a flag", 2, "",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1F7\U0001F1FA", true},
      {"ASCII over the limit", 2, "", "abc", false},
      {"digits", {}, "[0-9]*", "123", true},
      {"a letter among digits", {}, "[0-9]*", "12a", false},
      {"a Cyrillic class", {}, "[а-я]+", "привет", true},
      {"a match of a part only", {}, "ab", "abc", false},
      {"a match further in", {}, "ab", "xab", false},
      {"a bounded repeat", {}, "\\d{0,3}", "1234", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WidgetTester tester;
    tester.pumpWidget(TextField({.maxLength = c.maxLength, .filter = c.filter, .key = Key("f")}));
    tester.enterText(tester.key(Key("f")), c.typed);
    // The field starts empty, so refused text reads back as empty.
    EXPECT_EQ(tester.fieldText(tester.key(Key("f"))), c.accepted ? c.typed : "");
  }
}

TEST(TextFieldInputTest, APatternThatDoesNotCompileIsRefusedWhereTheFieldIsMade) {
  EXPECT_THROW(TextField({.filter = "[a-"}), std::invalid_argument);
}

}  // namespace
}  // namespace ui
