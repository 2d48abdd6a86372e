/*
 * Checks, from tables of inputs and expected results, which name is picked, how the automatic one
 * is built and which names count as automatic.
 */
#include "app/core/util/device_name.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The limit counts characters, not bytes: 63 z's and the two-byte "ё" make 64 characters in 65
// bytes and stay whole, while the "ж" after them is cut.
TEST(PickDeviceName, PrefersTheUserName) {
  const std::string seventy(70, 'x');
  const std::string sixtyFour(64, 'y');
  const struct {
    std::optional<std::string> user;
    std::string name;
  } cases[] = {
      {"  alice \n", "alice"},
      {"LocalHost", "Orvandel Connect 3f2a"},
      {"", "Orvandel Connect 3f2a"},
      {std::nullopt, "Orvandel Connect 3f2a"},
      {seventy, std::string(64, 'x')},
      {sixtyFour, sixtyFour},
      {std::string(63, 'z') + "ёж", std::string(63, 'z') + "ё"},
  };
  for (const auto& c : cases) EXPECT_EQ(pickDeviceName("3f2a9c71-aaaa", c.user), c.name);
}

TEST(DefaultDeviceName, TakesUpToFourCharactersOfTheClientId) {
  EXPECT_EQ(defaultDeviceName("3f2a9c71"), "Orvandel Connect 3f2a");
  EXPECT_EQ(defaultDeviceName("abc"), "Orvandel Connect abc");
}

// Matching is case-sensitive and starts at the first non-blank character, so "My Skelvan box" is a
// name somebody chose.
TEST(IsAutoDeviceName, KnowsTheNamesOfEveryRelease) {
  const struct {
    const char* name;
    bool automatic;
  } cases[] = {
      {"Orvandel Connect 3f2a", true},
      {" Orvandel VPN ab12", true},
      {"Skelvan x", true},
      {"Orvandel Connect", false},
      {"My Skelvan box", false},
      {"orvandel connect 3f2a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAutoDeviceName(c.name), c.automatic) << c.name;
}

}  // namespace
}  // namespace app
