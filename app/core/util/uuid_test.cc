#include "app/core/util/uuid.h"

#include <gtest/gtest.h>

namespace app {
namespace {

bool isUuidV4(const std::string& id) {
  if (id.size() != 36 || id[14] != '4' ||
      std::string_view("89ab").find(id[19]) == std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-'
             : std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

TEST(RandomUuid, IsCanonicalVersion4AndFresh) {
  const std::string a = randomUuid();
  EXPECT_TRUE(isUuidV4(a)) << a;
  EXPECT_NE(a, randomUuid());
}

}  // namespace
}  // namespace app
