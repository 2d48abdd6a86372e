/*
 * Checks replaceChosenFile() on real files in a scratch directory made afresh for each test. One
 * test runs the same replacement over several starting states, the other makes it fail at two
 * different steps. Both count the directory's entries afterwards to catch a temporary file left
 * behind.
 */
#include "platform/settings/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

class ChosenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart.
    dir_ = fs::temp_directory_path() / ("chosen-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Dot files count too, which matters because the temporary names begin with a dot.
  std::size_t entries() {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }

  fs::path dir_;
};

TEST_F(ChosenFileTest, WritesAPrivateFileAndReplacesAFileOrALinkWithoutWritingThroughIt) {
  const fs::path target = dir_ / "phone.conf";
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  struct Case {
    const char* what;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"no file yet", [] {}},
      {"an older file", [&] { std::ofstream(target) << "old"; }},
      {"a link to another file", [&] { fs::create_symlink(victim, target); }},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "nowhere", target); }},
      {"a link where the old temporary name was",
       [&] { fs::create_symlink(victim, dir_ / "phone.conf.tmp"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link itself when the last case left one, so the victim stays for the next case.
    fs::remove(target);
    fs::remove(dir_ / "phone.conf.tmp");
    c.before();
    // The victim, the target and a planted link.
    const std::size_t expected = 2 + (fs::is_symlink(dir_ / "phone.conf.tmp") ? 1 : 0);
    replaceChosenFile(target, "[Interface]\n");
    EXPECT_FALSE(fs::is_symlink(target));
    // Had the dangling link been followed, "nowhere" would now exist and the entry count would be
    // 3 instead of 2.
    EXPECT_EQ(*readWholeFile(target), "[Interface]\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(*readWholeFile(victim), "keep");
    EXPECT_EQ(entries(), expected) << "no temporary file stays";
  }
}

TEST_F(ChosenFileTest, AFailureLeavesNothingBehind) {
  fs::create_directories(dir_ / "taken");
  // A file cannot be renamed over a directory, so this fails after the temporary file was written;
  // the missing parent below fails before one exists.
  EXPECT_THROW(replaceChosenFile(dir_ / "taken", "x"), std::system_error);
  EXPECT_THROW(replaceChosenFile(dir_ / "gone" / "a.conf", "x"), std::system_error);
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(fs::is_empty(dir_ / "taken"));
}

}  // namespace
}  // namespace platform
