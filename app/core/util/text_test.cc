/*
 * Checks the text helpers at the edges of UTF-8, where counting or comparing single bytes would
 * give wrong results.
 */
#include "app/core/util/text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Covers the byte-order mark, blanks of two and three bytes, and a text of blanks only, which ends
// up empty.
TEST(TrimText, RemovesAsciiAndUnicodeBlanks) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\xEF\xBB\xBF[Interface]", "[Interface]"},
      {"\xC2\xA0имя\xE3\x80\x80", "имя"},
      {" \xE2\x80\xAF ", ""},
      {"é", "é"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimText(c.text), c.trimmed) << c.text;
}

// "Дача" is four characters in eight bytes. A count beyond the end returns the whole text.
TEST(FirstChars, NeverSplitsACharacter) {
  EXPECT_EQ(firstChars("Дача у моря", 4), "Дача");
  EXPECT_EQ(firstChars("a🙂b", 2), "a🙂");
  EXPECT_EQ(firstChars("abc", 4), "abc");
}

TEST(AsciiLowercase, LowersOnlyAsciiLetters) {
  EXPECT_EQ(asciiLowercase("LocalHOST Ж"), "localhost Ж");
}

}  // namespace
}  // namespace app
