/*
 * Tests the file helpers against real folders, links, threads and environment variables. Each test
 * works in its own temporary folder, and those that depend on the environment change it through
 * Env, which undoes the changes when the test ends. Results are checked on disk as well as by
 * return value.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/core/util/capture_name.h"
#include "app/core/util/free_name.h"
#include "app/core/util/private_temp.h"
#include "app/core/util/user_dirs.h"
#include "app/test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the bytes compare exactly. A file that cannot be opened gives an empty
// string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets variables for one test and puts the old values back.
class Env {
 public:
  // The name pointer is stored as it is, so it must outlive this object; the tests pass literals.
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
    // variable that was not set is saved as nullopt, so that it is later removed and not left
    // empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~Env() {
    // Newest first, because one name may be set twice: after "UTC" and then "Europe/Moscow",
    // undoing the second puts back "UTC" and undoing the first puts back the value from before the
    // test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
    ::tzset();
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The clock is passed in, so the times are fixed. The process caches the time zone, hence tzset
// after each change of TZ.
TEST(CaptureName, LocalTimeToTheSecond) {
  Env env;
  env.set("TZ", "UTC");
  ::tzset();
  using std::chrono::seconds;
  auto at = [](std::int64_t s) {
    return [s] { return std::chrono::system_clock::time_point(seconds(s)); };
  };
  EXPECT_EQ(captureFileName("png", at(1741338302)), "2025-03-07_09-05-02.png");
  // This second and the next one straddle the new year, so every field of the date must roll over
  // together.
  EXPECT_EQ(captureFileName("jpg", at(1767225599)), "2025-12-31_23-59-59.jpg");
  EXPECT_EQ(captureFileName("jpg", at(1767225600)), "2026-01-01_00-00-00.jpg");
  EXPECT_EQ(captureFileName("m4a", at(1767225600)), captureFileName("m4a", at(1767225600)));
  env.set("TZ", "Europe/Moscow");
  ::tzset();
  // The same instant as the first check, three hours later on the wall clock.
  EXPECT_EQ(captureFileName("txt", at(1741338302)), "2025-03-07_12-05-02.txt");
}

// Number 1 means the plain name. A leading dot does not start an extension, so ".bashrc" gets its
// number at the end, while "end." is split before its final dot.
TEST(FreeName, NumbersBeforeTheLastDotUnlessItLeads) {
  const struct {
    const char* name;
    const char* second;
  } cases[] = {
      {"photo.jpg", "photo (2).jpg"}, {"archive.tar.gz", "archive.tar (2).gz"},
      {".bashrc", ".bashrc (2)"},     {"README", "README (2)"},
      {"end.", "end (2)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberedName(c.name, 1), c.name);
    EXPECT_EQ(numberedName(c.name, 2), c.second);
  }
  EXPECT_EQ(numberedName("a.txt", 13), "a (13).txt");
}

// A file, a folder and a dangling link hold the first three names, so the write must land on "note
// (4).txt" and the copy after it on "note (5).txt".
TEST(FreeName, FilesFoldersAndLinksAllCountAsTaken) {
  testing::TempDir dir("free-name");
  std::ofstream(dir / "note.txt") << "old";
  fs::create_directory(dir / "note (2).txt");
  fs::create_symlink(dir / "elsewhere", dir / "note (3).txt");
  auto written = writeToFreeName(dir.path(), "note.txt", "new");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, dir / "note (4).txt");
  EXPECT_EQ(slurp(*written), "new");
  EXPECT_EQ(slurp(dir / "note.txt"), "old");
  // The link's target does not exist, so a write that followed the link would have created it.
  EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "never written through a link";

  auto copied = copyToFreeName(dir.path(), "note.txt", dir / "note.txt");
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, dir / "note (5).txt");
  EXPECT_EQ(slurp(*copied), "old");

  EXPECT_FALSE(copyToFreeName(dir.path(), "gone.txt", dir / "missing"));
  EXPECT_FALSE(fs::exists(dir / "gone.txt")) << "a failed copy leaves nothing";
  EXPECT_FALSE(writeToFreeName(dir / "no-such-folder", "a.txt", "x"));
}

TEST(FreeName, WritersAtOnceNeverShareAName) {
  testing::TempDir dir("free-race");
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  // Sized before the threads start: each writes only its own element, and the vector never
  // reallocates under them.
  std::vector<std::optional<fs::path>> got(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back(
        [&, i] { got[i] = writeToFreeName(dir.path(), "same.txt", std::to_string(i)); });
  }
  // All threads are joined before the first ASSERT, which may return early; destroying a thread
  // that is still joinable would end the process.
  for (auto& w : writers) w.join();
  std::set<fs::path> names;
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_TRUE(got[i]);
    names.insert(*got[i]);
    // Each file must hold its own writer's number, which shows that no writer overwrote another.
    EXPECT_EQ(slurp(*got[i]), std::to_string(i));
  }
  EXPECT_EQ(names.size(), std::size_t(kWriters));
}

TEST(PrivateTemp, OneFolderOnlyWeCanEnterWithExclusiveFiles) {
  testing::TempDir runtime("runtime");
  Env env;
  // Set before the call below, so that the folder's parent can be compared with this test's own.
  env.set("XDG_RUNTIME_DIR", runtime.path());
  const fs::path& dir = privateTempDir();
  // Comparing addresses shows that repeated calls hand out the same object, not an equal copy.
  EXPECT_EQ(&privateTempDir(), &dir);
  EXPECT_EQ(dir.parent_path(), runtime.path());
  struct stat info {};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  FreeFile first = createPrivateTempFile("clip.png");
  FreeFile second = createPrivateTempFile("clip.png");
  EXPECT_EQ(first.path(), dir / "clip.png");
  EXPECT_EQ(second.path(), dir / "clip (2).png");
  // Asks the open descriptor, so the mode is that of the file actually held, whatever the path
  // names.
  ASSERT_EQ(::fstat(first.fd(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(first.write("x"));
  EXPECT_TRUE(second.write("y"));
  fs::remove_all(dir);
}

// The first two checks run before the config folder exists and so cover the fallback names. The
// file is written afterwards and the same calls must pick it up, so its absence must not be
// remembered.
TEST(UserDirs, FromUserDirsFileElseTheUsualNames) {
  testing::TempDir home("home");
  Env env;
  env.set("HOME", home.path());
  env.set("XDG_CONFIG_HOME", (home / "conf").string());
  EXPECT_EQ(userDesktopDir(), home / "Desktop");
  EXPECT_EQ(userDownloadDir(), home / "Downloads");

  fs::create_directories(home / "conf");
  std::ofstream(home / "conf" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"
                                                     "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n";
  EXPECT_EQ(userDesktopDir(), home / "Рабочий стол");
  EXPECT_EQ(userDownloadDir(), fs::path("/srv/downloads"));
}

}  // namespace
}  // namespace app
