/*
 * Checks the name rules on a table of typed names, then saves real notes in a temporary folder.
 * Saved files are read back byte for byte, so any trimming of the text would show.
 */
#include "app/core/util/text_note.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

const auto kFixedSecond = [] { return std::chrono::system_clock::from_time_t(1741338302); };
// Built from the clock above, which must therefore stay defined first. It is the name expected
// whenever nothing usable was typed.
const std::string kFresh = captureFileName("txt", kFixedSecond);

// Binary mode and a whole-buffer read keep blank lines and spaces exactly as stored.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "../../etc/passwd" keeps its dots but loses its slashes, and gets no ".txt" because it already
// contains a dot.
TEST(TextNoteFileName, TypedNamesBecomeSafeFileNames) {
  const struct {
    std::string typed;
    std::string name;
  } cases[] = {
      {"a/b\\c", "a_b_c.txt"},
      {"notes.md", "notes.md"},
      {"report", "report.txt"},
      {"  idea.txt ", "idea.txt"},
      {"   ", kFresh},
      {".", kFresh},
      {"..", kFresh},
      {"", kFresh},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {".profile", ".profile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textNoteFileName(c.typed, kFixedSecond), c.name) << c.typed;
  }
}

// The number goes before the extension, but at the end of ".profile", whose leading dot does not
// begin one.
TEST(TextNoteSave, NeverReplacesAFileAndKeepsTheTextAsTyped) {
  testing::TempDir dir("text-note");
  const fs::path notes = dir.path() / "#notes";
  const struct {
    std::string name;
    std::string first;
    std::string second;
  } cases[] = {
      {"idea.txt", "idea.txt", "idea (2).txt"},
      {".profile", ".profile", ".profile (2)"},
  };
  for (const auto& c : cases) {
    const auto first = saveTextNote(dir.path(), {c.name, "\n\n  first  \n\n"});
    const auto second = saveTextNote(dir.path(), {c.name, "second"});
    ASSERT_TRUE(first && second) << c.name;
    EXPECT_EQ(*first, notes / c.first);
    EXPECT_EQ(*second, notes / c.second);
    EXPECT_EQ(slurp(*first), "\n\n  first  \n\n");
    EXPECT_EQ(slurp(*second), "second");
  }
}

TEST(TextNoteSave, AFolderThatCannotBeMadeGivesNone) {
  testing::TempDir dir("text-note");
  // A plain file where the folder should be makes its creation fail, which must come back as none
  // and not as an exception.
  std::ofstream(dir.path() / "#notes") << "a file in the way";
  EXPECT_FALSE(saveTextNote(dir.path(), {"idea.txt", "text"}));
}

}  // namespace
}  // namespace app
