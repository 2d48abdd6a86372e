/*
 * Pins down which relative paths may be joined to the root and how conflict copies are named and
 * recognised. The second test feeds the name forms it has built back into the recogniser, so the
 * two sides have to change together.
 */
#include "app/features/fileserver/sync_paths.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The NUL case passes its length of 3, as otherwise the string would end at "a" and count as safe.
TEST(SyncPathsTest, OnlyPlainRelativePathsJoinTheRoot) {
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {"a.txt", true},
      {"docs/Отчёт 1.pdf", true},
      {"..foo/bar..", true},
      {"", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"./x", false},
      {"/abs", false},
      {"a//b", false},
      {"a/", false},
      {"a\\..\\x", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isSafeRelativePath(c.path), c.safe);
    auto joined = joinUnderRoot("/srv/root", c.path);
    EXPECT_EQ(joined.has_value(), c.safe);
    if (joined) EXPECT_EQ(joined->string(), "/srv/root/" + c.path);
  }
}

// The extension starts at the last dot of the last segment, so the dot of the folder "a.b" and the
// leading dot of ".profile" do not split the name.
TEST(SyncPathsTest, ConflictNamesKeepTheExtensionAndNeverRepeat) {
  struct Case {
    std::string path;
    std::string name;
  } cases[] = {
      {"docs/report.final.pdf", "docs/report.final.sync-conflict-d42.pdf"},
      {"notes", "notes.sync-conflict-d42"},
      {".profile", ".profile.sync-conflict-d42"},
      {"a.b/c", "a.b/c.sync-conflict-d42"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflictNameFor(c.path, "d42"), c.name);
  EXPECT_EQ(conflictNameFor("archive.tar.gz", "d7"), "archive.tar.sync-conflict-d7.gz");

  std::set<std::string> taken = {"x.sync-conflict-d1.txt", "x.sync-conflict-d1-2.txt"};
  auto next = freeConflictName("x.txt", "d1", [&](const std::string& n) { return taken.count(n); });
  EXPECT_EQ(next, "x.sync-conflict-d1-3.txt");

  for (std::string name : {"report.final.sync-conflict-d42.pdf", "notes.sync-conflict-d42",
                           ".profile.sync-conflict-d42", "x.sync-conflict-d1-3.txt"}) {
    EXPECT_TRUE(isConflictCopyName(name)) << name;
  }
  // "x.tar.gz" would become "x.tar.sync-conflict-d1.gz", so two extensions after the id are no
  // conflict name.
  for (std::string name : {"my.sync-conflict-notes.txt", "report.sync-conflict-.pdf",
                           "x.sync-conflict-d1.tar.gz", "sync-conflict-d1", "plain.txt"}) {
    EXPECT_FALSE(isConflictCopyName(name)) << name;
  }
}

}  // namespace
}  // namespace app
