/*
 * Runs names through domainToAscii and compares the ASCII form, or the refusal, with a table.
 */
#include "app/core/util/domain_name.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Names already in ASCII form must come back the same. The joiner case is split into two literals
// because a hex escape would otherwise take the following "b" as another digit.
TEST(DomainToAscii, OtherScriptsBecomeTheFormTheNetworkCarries) {
  struct Case {
    const char* name;
    std::optional<std::string> ascii;
  } cases[] = {
      {"gosuslugi.ru", "gosuslugi.ru"},
      {"пример.рф", "xn--e1afmkfd.xn--p1ai"},
      {"ПРИМЕР.РФ", "xn--e1afmkfd.xn--p1ai"},
      {"xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai"},
      {"bücher.de", "xn--bcher-kva.de"},
      {"a_b-c.example", "a_b-c.example"},
      {"-edge-.ru", "-edge-.ru"},
      {"", std::nullopt},
      {"...", std::nullopt},
      {".ru", std::nullopt},
      {"example.ru.", std::nullopt},
      {"a..b", std::nullopt},
      {"xn--zz.ru", std::nullopt},
      {"a\xe2\x80\x8d"
       "b.ru",
       std::nullopt},  // a joiner outside the scripts that use it
  };
  for (const auto& c : cases) EXPECT_EQ(domainToAscii(c.name), c.ascii) << c.name;
}

}  // namespace
}  // namespace app
