/*
 * Runs isHiddenName over a table of names and expected answers.
 */
#include "app/core/util/hidden_files.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// "desktop.ini.bak" shows that the whole name must match, not its beginning, and the Cyrillic name
// that non-ASCII bytes pass through lowercasing unharmed.
TEST(IsHiddenName, HidesDotFilesAndDesktopLitter) {
  const struct {
    const char* name;
    bool hidden;
  } cases[] = {
      {".stignore", true},        {"Thumbs.db", true},  {"DESKTOP.INI", true},
      {"desktop.ini.bak", false}, {"photo.jpg", false}, {"Корзина", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHiddenName(c.name), c.hidden) << c.name;
}

}  // namespace
}  // namespace app
