/*
 * Checks the built-in exclusions and the user's rules against tables of paths with expected
 * answers. One pattern table serves two tests: the first puts every row to StIgnore, the second
 * puts the rows marked as shared to a real git and expects the same answer. The other tests cover
 * patterns with many stars on long paths, and rule files written to a temporary folder to try
 * includes, broken input and modification times.
 */
#include "app/core/fileserver/st_ignore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/core/fileserver/fileserver_test_support.h"
#include "app/core/fileserver/service_dirs.h"

namespace app {
namespace {

using testing::TempFolder;
using testing::writeFile;

// The rows mark where each exclusion stops. The trash name counts only as the first segment,
// ".part" only at the end of the last one, and a service folder name only below the top level. So
// "movie.part/inside.txt" stays in sync, as its last segment is "inside.txt".
TEST(BuiltInIgnoreTest, TrashHiddenPartialAndNestedServiceFolders) {
  struct Case {
    const char* path;
    bool ignored;
  };
  const Case cases[] = {
      {"Корзина", true},
      {"Корзина/docs/a~20240305-090703.txt", true},
      {"docs/Корзина/a.txt", false},
      {".stignore", true},
      {".git/config", true},
      {"docs/.cache/x", true},
      {"a//b", true},
      {"", true},
      {"movie.mkv.part", true},
      {"docs/movie.part", true},
      {"movie.part/inside.txt", false},
      {"#notes", false},
      {"#notes/a.txt", false},
      {"docs/#notes", true},
      {"docs/#screenshot/a.png", true},
      {"a/b/#photoscan/x.jpg", true},
      {"#screenrecord/#notes/x", true},
      {"notes/a.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBuiltInIgnored(c.path), c.ignored) << c.path;
  EXPECT_TRUE(ServiceDirs::nestedInside("docs/#notes"));
  // The first segment is skipped, so a service folder at the top does not make its contents
  // nested.
  EXPECT_FALSE(ServiceDirs::nestedInside("#notes/docs"));
}

// Where the rule syntax is also git's (plain names, stars, question marks, classes, anchors),
// git check-ignore must agree.
struct PatternCase {
  // The whole text of a rule file, which may hold several lines.
  const char* rules;
  const char* path;
  bool ignored;
  // False keeps the row out of the git test; StIgnore is still checked against it.
  bool sharedWithGit;
};

// A rule that matches a folder also covers what lies below it: "build" ignores "src/build/out.o",
// while the anchored "/build" leaves "src/build" alone. A single star and a question mark stop at
// "/", so "a?c" does not match "a/c"; a double star crosses it, so "/a**b" matches "a/x/y/b".
const PatternCase kPatternCases[] = {
    {"build", "build", true, true},
    {"build", "src/build", true, true},
    {"build", "src/build/out.o", true, true},
    {"build", "builds", false, true},
    {"build", "rebuild", false, true},
    {"/build", "build", true, true},
    {"/build", "build/out.o", true, true},
    {"/build", "src/build", false, true},
    {"*.log", "a.log", true, true},
    {"*.log", "logs/a.log", true, true},
    {"*.log", "a.logs", false, true},
    {"*.log", "dir.log/inner.txt", true, true},
    {"a?c", "abc", true, true},
    {"a?c", "a/c", false, true},
    {"file[0-9].txt", "file7.txt", true, true},
    {"file[0-9].txt", "filex.txt", false, true},
    {"file[!0-9].txt", "filex.txt", true, true},
    {"file[!0-9].txt", "file7.txt", false, true},
    {"docs/**/tmp", "docs/a/b/tmp", true, true},
    {"/docs/*.tmp", "docs/x.tmp", true, true},
    {"/docs/*.tmp", "docs/sub/x.tmp", false, true},
    {"Отчёт*", "папка/Отчёт 2024.pdf", true, true},
    {"報告*.txt", "a/報告1.txt", true, true},
    {"🙂", "x/🙂/y", true, true},
    {"🙂", "x/🙃", false, true},
    {"a+b(1).txt", "a+b(1).txt", true, true},
    {"a+b(1).txt", "aab1.txt", false, true},
    {"x.y", "xzy", false, true},
    {"a*b", "a/b", false, true},
    {"*", "any/thing", true, true},
    // Our own syntax, or where git reads the same line otherwise.
    {"*.{jpg,png}", "a.png", true, false},
    {"*.{jpg,png}", "a.gif", false, false},
    {"{a,b[0-9]}.txt", "b5.txt", true, false},
    {"{a,b}}.txt", "a}.txt", true, false},
    {"a{b", "a{b", true, false},
    {"a[b", "a[b", true, false},
    {"(?i)README", "docs/readme", true, false},
    {"README", "readme", false, false},
    {"(?i)ОТЧЁТ", "отчёт", true, false},
    {"(?d)(?p)tmp", "tmp", true, false},
    {"!!tmp", "tmp", true, false},
    {"!keep.log\n*.log", "keep.log", false, false},
    {"!keep.log\n*.log", "other.log", true, false},
    {"*.log\n!keep.log", "keep.log", true, false},
    {"#notes", "#notes", true, false},
    {"// comment", "// comment", false, false},
    {" // x", " // x", true, false},
    {"trail ", "trail ", true, false},
    {"trail ", "trail", false, false},
    {"sub/dir", "x/sub/dir/f", true, false},
    {"/", "anything", false, false},
    {"!", "anything", false, false},
    {"a\r\n\r\nb\r\n", "b", true, false},
    {"a\r\nb\r\n", "a", true, false},
    {"[z-a]\nbuild", "build", false, false},  // a bad pattern empties the whole file
    // A class must be complete on its own: "[]" does not swallow the text up to a later "]".
    {"[]x[y]\nbuild", "build", false, false},
    {"[!]x]\nbuild", "build", false, false},
    {"/a**b", "a/x/y/b", true, false},
    {"/a***b", "a/x/b", true, false},
    {"/a*b", "a\nb", true, false},
    {"/a**b", "a\nb", false, false},  // as a regular expression's "." reads a line break
    {"{a,b*}.txt", "bxy.txt", true, false},
    {"{a,b*}.txt", "b/x.txt", false, false},
    {"/{**/x,y}", "q/r/x", true, false},
    {"a{,b}c", "ac", true, false},
    {"{a,[0-9]x}", "d/5x", true, false},
    {"(?i)[ab]x", "AX", true, false},
    {"(?i)k", "\u212A", true, false},  // the Kelvin sign folds to k
    {"(?i)[!k]", "\u212A", false, false},
    {"ф?", "фы", true, false},
    {"*", "a\xff", false, false},  // a path that is not UTF-8 matches no rule
    {"\xff", "\xff", false, false},
};

TEST(StIgnoreTest, PatternTable) {
  for (const auto& c : kPatternCases) {
    // The root is used only to find included files. No row has an include line, so a folder that
    // need not exist will do.
    EXPECT_EQ(StIgnore::parse(c.rules, "/nowhere").ignored(c.path), c.ignored)
        << "rules \"" << c.rules << "\" path \"" << c.path << "\"";
  }
  EXPECT_FALSE(StIgnore::empty().ignored("anything"));
}

// Stars are matched without backtracking: a rule built to make a regular expression engine try
// every split of the path is answered in one pass.
TEST(StIgnoreTest, RulesWithManyStarsAnswerOnLongPaths) {
  // The pattern requires one "2". A run of "a" alone has none, so a backtracking matcher would try
  // a huge number of splits before it could answer no.
  const std::string hostile = "a**a**a*2a**a**a**a**aa*a";
  std::string manyStars;
  // 500 times "a*" needs at least 500 letters "a": the run of 4096 matches, the one of 499 just
  // fails.
  for (int i = 0; i < 500; ++i) manyStars += "a*";
  const std::string run(4096, 'a');
  const std::string half(2000, 'a');
  struct Case {
    std::string rules;
    std::string path;
    bool ignored;
  };
  // The star right before the "2" is a single one and cannot cross a slash, so "/2" in the middle
  // defeats the match. Without an anchor the pattern may start at a later segment, which is why
  // the path under "x/" matches; with a leading "/" it may not.
  const Case cases[] = {
      {hostile, run, false},
      {hostile, half + "2" + half, true},
      {hostile, "x/" + half + "2" + half + "/y", true},
      {hostile, half + "/2" + half, false},
      {"/" + hostile, "x/" + half + "2" + half, false},
      {manyStars, run, true},
      {manyStars, std::string(499, 'a'), false},
  };
  // Failure messages show only the first 30 characters, since rules and paths here run to
  // thousands.
  for (const auto& c : cases) {
    EXPECT_EQ(StIgnore::parse(c.rules, "/nowhere").ignored(c.path), c.ignored)
        << c.rules.substr(0, 30) << " / " << c.path.substr(0, 30);
  }
}

// Needs a git executable. The environment variables set here stay set for the rest of the test
// process.
TEST(StIgnoreTest, GitAgreesWhereTheSyntaxIsShared) {
  TempFolder repo;
  // Only the test's own folder may count: no user or system git configuration.
  ::setenv("HOME", repo.path().c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ASSERT_EQ(testing::runCommand({"git", "init", "-q", repo.path().string()}).status, 0);
  for (const auto& c : kPatternCases) {
    if (!c.sharedWithGit) continue;
    // The rule file is written anew for each row, so that a row is judged by its own rules only.
    writeFile(repo / ".gitignore", std::string(c.rules) + "\n");
    // With --no-index git judges the path by the rules alone and leaves the index out of it. The
    // paths themselves are not created in the repository.
    auto git =
        testing::runCommand({"git", "check-ignore", "--no-index", "-q", c.path}, {}, repo.path());
    // check-ignore exits with 0 for an ignored path and 1 for one that is not. Another status is a
    // failure of git, not an answer, and must not pass as "not ignored".
    ASSERT_TRUE(git.status == 0 || git.status == 1) << "git failed on " << c.path;
    EXPECT_EQ(git.status == 0, c.ignored)
        << "git disagrees: rules \"" << c.rules << "\" path \"" << c.path << "\"";
  }
}

TEST(StIgnoreTest, RuleFileWithIncludes) {
  TempFolder root;
  // The closing "after" line shows that a repeated, self-including, broken, missing or nameless
  // include does not stop the file that names it. The extra spaces around self.txt are trimmed
  // from the name.
  writeFile(root / ".stignore",
            "#include more.txt\n#include more.txt\n#include  self.txt \n#include bad.txt\n"
            "#include missing.txt\n#include \nafter\n");
  writeFile(root / "more.txt", "from-more\n");
  // The second line names its own file. Without the record of files already read, parsing would
  // call itself without end.
  writeFile(root / "self.txt", "from-self\n#include self.txt\n");
  // In an included file a bad pattern ends that file; what came before stays.
  writeFile(root / "bad.txt", "before-bad\n[z-a]\nafter-bad\n");
  auto rules = StIgnore::loadFromRoot(root.path().string());
  struct Case {
    const char* path;
    bool ignored;
  };
  // Each path repeats the text of one rule, so true means that this rule was loaded. "after-bad"
  // stands behind the bad pattern and must be absent.
  for (auto c : {Case{"from-more", true}, Case{"from-self", true}, Case{"before-bad", true},
                 Case{"after-bad", false}, Case{"after", true}, Case{"other", false}}) {
    EXPECT_EQ(rules.ignored(c.path), c.ignored) << c.path;
  }

  // Includes are relative to the root, also from a file in a sub-folder.
  writeFile(root / "sub" / "rules", "#include nested\n");
  // This file lies in the root, not beside sub/rules. Resolving the name against the including
  // file would look for sub/nested and find no rule.
  writeFile(root / "nested", "deep\n");
  writeFile(root / ".stignore", "#include sub/rules\n");
  // The root is passed with a trailing "/" here to cover the branch of joinToRoot that adds no
  // separator.
  EXPECT_TRUE(StIgnore::loadFromRoot(root.path().string() + "/").ignored("deep"));

  // Missing, undecodable or broken rule files give no rules.
  writeFile(root / ".stignore", "[z-a]\nbuild\n");
  EXPECT_TRUE(StIgnore::loadFromRoot(root.path().string()).isEmpty());
  // The valid first line gives no rule either, because the encoding of the whole text is checked
  // before any line is parsed.
  writeFile(root / ".stignore", "build\n\xff\xfe\n");
  EXPECT_TRUE(StIgnore::loadFromRoot(root.path().string()).isEmpty());
  std::filesystem::remove(root / ".stignore");
  EXPECT_TRUE(StIgnore::loadFromRoot(root.path().string()).isEmpty());
  EXPECT_FALSE(StIgnore::mtimeMsOfRoot(root.path().string()));
  writeFile(root / ".stignore", "x\n");
  // The 999 ms at the end would expose a time cut to whole seconds or rounded up.
  testing::setMtimeMs(root / ".stignore", 1700000000999);
  EXPECT_EQ(StIgnore::mtimeMsOfRoot(root.path().string()), 1700000000999);
}

}  // namespace
}  // namespace app
