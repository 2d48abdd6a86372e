/*
 * Checks trim, splitBy and leadingInt at their edges: blank or empty input, stray delimiters and
 * the limits of int.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, TrimDropsBlanksTabsAndLineEndsAtBothEnds) {
  EXPECT_EQ(trim(" \t a b\r\n"), "a b");
  EXPECT_EQ(trim(" \t \t"), "");
  EXPECT_EQ(trim(""), "");
}

TEST(TextTest, SplitByDropsEmptyPiecesAndKeepsBlanks) {
  EXPECT_EQ(splitBy(",a,,b, c,", ','), (std::vector<std::string>{"a", "b", " c"}));
  EXPECT_TRUE(splitBy("", ',').empty());
  EXPECT_TRUE(splitBy(",,", ',').empty());
}

TEST(TextTest, LeadingIntReadsDigitsAfterBlanksAndRejectsOverflow) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // 2147483647 is the largest int and the next number must fail; the twenty nines would overflow
  // even a long long if the digits were not cut short.
  for (const Case& c :
       {Case{"1080", true, 1080}, Case{" 443abc", true, 443}, Case{"abc", false, 0},
        Case{"", false, 0}, Case{"-5", true, -5}, Case{"2147483647", true, 2147483647},
        Case{"2147483648", false, 0}, Case{"99999999999999999999", false, 0}}) {
    SCOPED_TRACE(c.text);
    int value = 0;
    EXPECT_EQ(leadingInt(c.text, value), c.ok);
    // The value is compared only on success.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
