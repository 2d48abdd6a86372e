/*
 * Checks the integer parser and the two decoders with small literal inputs, covering accepted
 * forms, the results they give and the inputs they must refuse.
 */
#include "app/core/models/link_text.h"

#include <gtest/gtest.h>

#include "app/core/models/server_config_error.h"

namespace app {
namespace {

TEST(ParseIntText, TakesSignedDecimalsWithBlanksAround) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"443", 443},
      {" -7 ", -7},
      {"+12", 12},
      {"0", 0},
      {"", {}},
      {"-", {}},
      {"+-1", {}},
      {"100mbps", {}},
      {"0x10", {}},
      {"1 2", {}},
      {"4.5", {}},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},
  };
  // The streamed text names the failing row, as all rows share one assertion.
  for (const auto& c : cases) EXPECT_EQ(parseIntText(c.text), c.value) << c.text;
}

TEST(PercentDecode, KeepsOrRefusesBrokenEscapes) {
  EXPECT_EQ(percentDecode("a%20b+c%2b", BrokenEscapes::fail), "a b+c+");
  EXPECT_EQ(percentDecode("a%20b+c", BrokenEscapes::fail, true), "a b c");
  EXPECT_EQ(percentDecode("100%", BrokenEscapes::keep), "100%");
  EXPECT_EQ(percentDecode("%zz%4", BrokenEscapes::keep), "%zz%4");
  EXPECT_THROW(percentDecode("%zz", BrokenEscapes::fail), ServerConfigFormatError);
  EXPECT_THROW(percentDecode("%4", BrokenEscapes::fail), ServerConfigFormatError);
  // Keeping broken escapes does not relax the UTF-8 rule: "%FF" is a well-formed escape for a byte
  // that UTF-8 never uses.
  EXPECT_THROW(percentDecode("%FF", BrokenEscapes::keep), ServerConfigFormatError);
}

TEST(DecodeLenientBase64, AcceptsUrlSafeUnpaddedText) {
  EXPECT_EQ(decodeLenientBase64(" YWI_Pz4- \n"), "ab?\?>>");
  EXPECT_EQ(decodeLenientBase64("YQ"), "a");
  EXPECT_EQ(decodeLenientBase64("YQ=="), "a");
  EXPECT_EQ(decodeLenientBase64("YQ%3D%3d"), "a");
  EXPECT_EQ(decodeLenientBase64("0JTQvtC8"), "Дом");
  // "/w" is valid Base64 but decodes to the byte 0xFF; the others fail on length, padding or a
  // foreign character.
  for (const char* bad : {"Y", "YQ=a", "Y Q", "YQ===", "/w"}) {
    EXPECT_THROW(decodeLenientBase64(bad), ServerConfigFormatError) << bad;
  }
}

}  // namespace
}  // namespace app
