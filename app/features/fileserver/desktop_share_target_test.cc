/*
 * Checks the generated share script by running it, not just by comparing its text. The run helper
 * starts a program in a child process with the selection in the environment variable the script
 * reads. The copy test installs the script below a temporary home, runs it with bash on awkward
 * names and then inspects the destination folder; another test passes the script to shellcheck.
 */
#include "app/features/fileserver/desktop_share_target.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <set>

#include "app/test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Runs the program with the environment variable set; its exit status.
int run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& selected) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves with _exit, so it never returns into the test runner; 127 stands for a
    // program that could not be started.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::setenv("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", selected.c_str(), 1);
    // The pointers borrow from argv, which outlives the call, and execvp needs the closing null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and yields -1, which no expected value here
  // matches.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(DesktopShareTarget, QuotesTheRootAsOneShellWord) {
  EXPECT_EQ(DesktopShareTarget::shSingleQuote("/home/u/Bob's files"),
            R"('/home/u/Bob'\''s files')");
  EXPECT_NE(DesktopShareTarget::scriptText("/home/u/Bob's files")
                .find("\nDEST='/home/u/Bob'\\''s files'\n"),
            std::string::npos);
}

TEST(DesktopShareTarget, CopiesEachSelectedNameIntactAndNothingElse) {
  testing::TempDir dir{"share-target"};
  const fs::path home = dir.path() / "home";
  const fs::path root = dir.path() / "Bob's files";
  const fs::path from = dir.path() / "from";
  fs::create_directories(from / "folder with blanks");
  fs::create_directories(root);
  const std::vector<std::string> names = {"a b.txt", "-rf", "*", "[ab]", "a", "b", "old.txt"};
  // "a" and "b" exist but are not selected: they turn up in the destination only if "*" or "[ab]"
  // gets expanded as a pattern.
  for (const auto& name : names) std::ofstream(from / name) << "new " << name;
  std::ofstream(from / "folder with blanks" / "inner") << "x";
  // This file forces a name collision, so the selected "old.txt" must arrive as "old (2).txt".
  std::ofstream(root / "old.txt") << "kept";

  ASSERT_TRUE(DesktopShareTarget::installInto(home, root.string()));
  const fs::path script = home / ".local/share/nautilus/scripts/Отправить в Orvandel";
  EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(testing::readWholeFile(script), DesktopShareTarget::scriptText(root.string()));

  // Selected: "*" and "[ab]" (which would match the files a and b), a folder, an empty line.
  std::string selected;
  for (const char* name : {"a b.txt", "-rf", "*", "[ab]", "old.txt"}) {
    selected += (from / name).string() + "\n";
  }
  selected += "\n" + (from / "folder with blanks").string() + "\n";
  // Running inside the source folder gives an unquoted pattern real files to match.
  ASSERT_EQ(run({"bash", script.string()}, from, selected), 0);

  EXPECT_EQ(namesIn(root), (std::set<std::string>{"a b.txt", "-rf", "*", "[ab]", "old.txt",
                                                  "old (2).txt", "folder with blanks"}));
  for (const char* name : {"a b.txt", "-rf", "*", "[ab]"}) {
    EXPECT_EQ(testing::readWholeFile(root / name), std::string("new ") + name);
  }
  EXPECT_EQ(testing::readWholeFile(root / "old.txt"), "kept");
  EXPECT_EQ(testing::readWholeFile(root / "old (2).txt"), "new old.txt");
  EXPECT_EQ(testing::readWholeFile(root / "folder with blanks" / "inner"), "x");
}

TEST(DesktopShareTarget, ShellcheckFindsNothing) {
  testing::TempDir dir{"share-target"};
  const fs::path script = dir.path() / "script.sh";
  std::ofstream(script) << DesktopShareTarget::scriptText("/home/u/Bob's files");
  // The shellcheck program must be on the PATH; without it the child exits with 127 and the test
  // fails.
  EXPECT_EQ(run({"shellcheck", script.string()}, dir.path(), ""), 0);
}

}  // namespace
}  // namespace app
