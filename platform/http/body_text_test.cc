/*
 * Feeds bodyText a table of Content-Type values and raw bodies and compares the UTF-8 text it
 * returns.
 */
#include "platform/http/body_text.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(BodyTextTest, DecodesByTheNamedCharsetAndElseAsLatin1) {
  struct Case {
    // Absent for a reply that has no such header at all.
    std::optional<std::string> contentType;
    std::string body;
    std::string text;
  } cases[] = {
      {"application/json; charset=utf-8", "\"Привет\"", "\"Привет\""},
      {"text/plain;charset=\"UTF-8\"", "ä", "ä"},
      {"text/plain; format=flowed; Charset=US-ASCII", "plain", "plain"},
      {"application/json", "\xC3\xA9", "Ã©"},
      {std::nullopt, "\xE9t\xE9", "été"},
      {"text/html; charset=windows-1251", "\xE9", "é"},
      {"text/plain; charset=utf-8",
       "a\xFF"
       "b\xE2\x82",
       "a\uFFFDb\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType.value_or("no Content-Type"));
    HttpResponse response{200, {}, c.body};
    // Stored in lower case while bodyText asks for Content-Type, so the lookup without regard to
    // case is exercised too.
    if (c.contentType) response.headers.emplace_back("content-type", *c.contentType);
    EXPECT_EQ(bodyText(response), c.text);
  }
}

}  // namespace
}  // namespace platform::http
