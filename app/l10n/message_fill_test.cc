#include <gtest/gtest.h>

#include "app/l10n/message_table.h"

namespace app::l10n {
namespace {

TEST(MessageFill, InsertsArgumentsWhereTheTextMarksThem) {
  struct Case {
    std::string_view text;
    std::initializer_list<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"Synced: {1} {2}", {"3", "x"}, "Synced: 3 x"},
      {"{2} then {1}", {"a", "b"}, "b then a"},
      {"{1}/{1}", {"7"}, "7/7"},
      {"Name: {1}.", {""}, "Name: ."},
      // An argument is never read as a template itself.
      {"{1}", {"{2}"}, "{2}"},
      // Braces that mark no argument stay as they are.
      {"a {b} {} {3} {1", {"x"}, "a {b} {} {3} {1"},
      {"{99999999999999999999999}", {"x"}, "{99999999999999999999999}"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(c.text, c.args), c.expected) << c.text;
}

}  // namespace
}  // namespace app::l10n
