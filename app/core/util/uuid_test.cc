/*
 * Checks the shape of a generated UUID and that two calls give different ones.
 */
#include "app/core/util/uuid.h"

#include <gtest/gtest.h>

#include "app/core/util/uuid_matchers.h"

namespace app {
namespace {

using testing::isUuidV4;

TEST(RandomUuid, IsCanonicalVersion4AndFresh) {
  const std::string a = randomUuid();
  EXPECT_TRUE(isUuidV4(a)) << a;
  EXPECT_NE(a, randomUuid());
}

}  // namespace
}  // namespace app
