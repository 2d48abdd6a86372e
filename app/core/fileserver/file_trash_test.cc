/*
 * Runs FileTrash against a real temporary folder: items moved in under a stamped name, restored,
 * aged out, measured and emptied. A test builds a trash with a retention in days through make(),
 * drives its tasks to their end with finish() on a virtual-time loop, and then looks at the disk
 * itself. The trash takes its time from now_, so stamps are predictable and a test can age
 * everything by changing that one field. Since the zone is set to UTC, the default time gives the
 * stamp 20240305-090703 in the expected names.
 */
#include "app/core/fileserver/file_trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "app/core/fileserver/fileserver_test_support.h"
#include "app/core/fileserver/version_vector.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::finish;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// 5 March 2024, 09:07:03 UTC.
constexpr std::int64_t kMarch5 = 1709629623000;
// One day in milliseconds, the unit of now_.
constexpr std::int64_t kDay = 86'400'000;

class FileTrashTest : public ::testing::Test {
 protected:
  FileTrashTest() {
    ::setenv("TZ", "UTC", 1);  // stamps are local times
    ::tzset();
    // The root is made but not the trash folder, so a test can first put a link at that path.
    fs::create_directories(root());
  }
  fs::path root() const { return dir_ / "root"; }
  fs::path trash() const { return root() / "Корзина"; }
  // The clock callback reads now_ at each call, so a later change of now_ reaches a trash built
  // before it. It captures the fixture, which must outlive the trash.
  FileTrash make(int days) {
    return FileTrash(root().string(), days, [this] { return now_; });
  }
  bool moveIn(FileTrash& t, const fs::path& p) { return finish(loop_, t.moveIn(p.string())); }

  // Declared first and so destroyed last: the folder is removed after the loop is gone.
  TempFolder dir_;
  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::int64_t now_ = kMarch5;
};

TEST_F(FileTrashTest, MoveInStampsTheLastSegment) {
  auto trash3 = make(3);
  struct Case {
    const char* path;
    const char* trashed;
  };
  // The stamp goes before the last extension of the last segment: "archive.tar.gz" splits at its
  // final dot into "archive.tar" and ".gz". A leading dot starts no extension, so ".bashrc" gets
  // the stamp at its end. Parent folders keep their names.
  const Case cases[] = {
      {"notes.txt", "notes~20240305-090703.txt"},
      {".bashrc", ".bashrc~20240305-090703"},
      {"docs/report.pdf", "docs/report~20240305-090703.pdf"},
      {"archive.tar.gz", "archive.tar~20240305-090703.gz"},
      {"noext", "noext~20240305-090703"},
      {"photos/2024", "photos/2024~20240305-090703"},  // a folder, moved whole
  };
  // Written before the loop, so that photos/2024 already exists as a folder and the loop does not
  // create a plain file of that name.
  writeFile(root() / "photos" / "2024" / "a.jpg", "jpg");
  for (const auto& c : cases) {
    if (!fs::exists(root() / c.path)) writeFile(root() / c.path, c.path);
    EXPECT_TRUE(moveIn(trash3, root() / c.path)) << c.path;
    EXPECT_FALSE(fs::exists(root() / c.path)) << c.path;
    EXPECT_TRUE(fs::exists(trash() / c.trashed)) << c.trashed;
  }
  EXPECT_EQ(readFile(trash() / "photos" / "2024~20240305-090703" / "a.jpg"), "jpg");
  // An item that is already gone counts as deleted.
  EXPECT_TRUE(moveIn(trash3, root() / "missing.txt"));

  // The root and the folders that hold the trash are refused.
  EXPECT_FALSE(moveIn(trash3, root()));
  // The same root spelled with a trailing slash, which leaves an empty last segment.
  EXPECT_FALSE(moveIn(trash3, fs::path(root().string() + "/")));
  EXPECT_TRUE(fs::exists(trash() / "notes~20240305-090703.txt"));

  // Inside the trash, or without retention, deletion is outright.
  EXPECT_TRUE(moveIn(trash3, trash() / "notes~20240305-090703.txt"));
  EXPECT_FALSE(fs::exists(trash() / "notes~20240305-090703.txt"));
  auto trash0 = make(0);
  writeFile(root() / "now-gone.txt", "x");
  EXPECT_TRUE(moveIn(trash0, root() / "now-gone.txt"));
  EXPECT_FALSE(fs::exists(root() / "now-gone.txt"));
  EXPECT_FALSE(fs::exists(trash() / "now-gone~20240305-090703.txt"));
  // The trash folder itself is accepted, unlike the root above it, and goes as a whole.
  EXPECT_TRUE(moveIn(trash3, trash()));
  EXPECT_FALSE(fs::exists(trash()));
}

// ".." or a link can name the root as if it were an item below it: deleting that outright,
// or copying a folder into its own trash, would take everything with it.
TEST_F(FileTrashTest, NothingNamedThroughDotsOrLinksTakesTheRootOrCopiesIntoItself) {
  writeFile(root() / "sub" / "keep.txt", "keep");
  writeFile(dir_ / "beside.txt", "beside");
  // Zero days takes the outright deletion and three days the move, so both ways have to refuse
  // these paths.
  for (int days : {0, 3}) {
    SCOPED_TRACE(days);
    auto bin = make(days);
    // Joining paths does not resolve "..", so the trash receives the dots as written.
    EXPECT_FALSE(moveIn(bin, root() / "sub" / ".."));
    // The kernel stops at the NUL: this names the root's parent.
    EXPECT_FALSE(finish(loop_, bin.moveIn(root().string() + "/.." + '\0')));
    EXPECT_EQ(readFile(root() / "sub" / "keep.txt"), "keep");
    // This file lies in the root's parent and would be lost if the path with the NUL were
    // followed.
    EXPECT_EQ(readFile(dir_ / "beside.txt"), "beside");
  }
  // A trash folder that is a link into the item: the copy would go on inside its own copy.
  writeFile(root() / "album" / "a.jpg", "jpg");
  fs::create_directories(root() / "album" / "bin");
  fs::create_directory_symlink(root() / "album" / "bin", trash());
  auto bin = make(3);
  EXPECT_FALSE(moveIn(bin, root() / "album"));
  EXPECT_EQ(readFile(root() / "album" / "a.jpg"), "jpg");
  // Still empty: the refusal came before anything was copied.
  EXPECT_TRUE(fs::is_empty(root() / "album" / "bin"));
}

// The clock stands still here, so all three deletions ask for the same stamped name. A taken name
// moves the stamp on by a second: 090703, then 090704, then 090705, whether a file or a folder is
// being moved.
TEST_F(FileTrashTest, TwoDeletionsOfOnePathInOneSecondKeepBoth) {
  auto bin = make(3);
  writeFile(root() / "docs" / "a.txt", "first");
  ASSERT_TRUE(moveIn(bin, root() / "docs" / "a.txt"));
  writeFile(root() / "docs" / "a.txt", "second");
  ASSERT_TRUE(moveIn(bin, root() / "docs" / "a.txt"));
  fs::create_directories(root() / "docs" / "a.txt");  // then a folder of the same name
  ASSERT_TRUE(moveIn(bin, root() / "docs" / "a.txt"));
  EXPECT_EQ(readFile(trash() / "docs" / "a~20240305-090703.txt"), "first");
  EXPECT_EQ(readFile(trash() / "docs" / "a~20240305-090704.txt"), "second");
  EXPECT_TRUE(fs::is_directory(trash() / "docs" / "a~20240305-090705.txt"));
  // Both restore to the same place, one after the other.
  auto first = finish(loop_, bin.restore((trash() / "docs" / "a~20240305-090703.txt")));
  ASSERT_TRUE(first);
  EXPECT_EQ(readFile(*first), "first");
  // The first restore has put docs/a.txt back, so the second finds its place taken and is refused.
  EXPECT_FALSE(finish(loop_, bin.restore((trash() / "docs" / "a~20240305-090704.txt"))));
}

// The trash on another file system: the move becomes a copy, which keeps links as links.
TEST_F(FileTrashTest, CopyAcrossFileSystemsKeepsLinksAsLinks) {
  // /dev/shm is normally a memory file system of its own, where a rename from the temporary folder
  // cannot reach. The process id keeps parallel runs apart.
  auto elsewhere = fs::path("/dev/shm") / ("trash-" + std::to_string(::getpid()));
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, trash());
  writeFile(dir_ / "outside" / "secret.txt", "not to be copied");
  writeFile(root() / "album" / "a.jpg", "jpg");
  writeFile(root() / "album" / "deep" / "b.txt", "b");
  fs::create_symlink(dir_ / "outside" / "secret.txt", root() / "album" / "link-out");
  fs::create_directory_symlink(dir_ / "outside", root() / "album" / "dir-link");
  // A relative target that does not exist: the copy has to carry over the link's text without
  // resolving it.
  fs::create_symlink("nowhere", root() / "album" / "dangling");
  writeFile(root() / "single.txt", "single");

  auto bin = make(3);
  EXPECT_TRUE(moveIn(bin, root() / "album"));
  EXPECT_TRUE(moveIn(bin, root() / "single.txt"));
  auto album = elsewhere / "album~20240305-090703";
  // symlink_status does not follow links, so even a dangling link left at this path would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "album")));
  EXPECT_EQ(readFile(album / "a.jpg"), "jpg");
  EXPECT_EQ(readFile(album / "deep" / "b.txt"), "b");
  EXPECT_TRUE(fs::is_symlink(album / "link-out"));
  EXPECT_EQ(fs::read_symlink(album / "link-out"), dir_ / "outside" / "secret.txt");
  EXPECT_TRUE(fs::is_symlink(album / "dir-link"));
  EXPECT_EQ(fs::read_symlink(album / "dangling"), "nowhere");
  // Neither the copying nor the removal of the source went through the links.
  EXPECT_EQ(readFile(dir_ / "outside" / "secret.txt"), "not to be copied");
  EXPECT_EQ(readFile(elsewhere / "single~20240305-090703.txt"), "single");

  // And back again.
  auto restored = finish(loop_, bin.restore((trash() / "album~20240305-090703").string()));
  ASSERT_TRUE(restored);
  EXPECT_TRUE(fs::is_symlink(root() / "album" / "link-out"));
  EXPECT_EQ(readFile(root() / "album" / "deep" / "b.txt"), "b");
  // This folder lies outside dir_, whose cleanup would take just the link to it.
  fs::remove_all(elsewhere);
}

TEST_F(FileTrashTest, RestoreNeverOverwrites) {
  auto bin = make(3);
  // Here the stamp sits on a parent folder rather than on the file. Restoring one file out of it
  // drops the stamp from that segment: docs~20240305-090703/a.txt goes back to docs/a.txt.
  writeFile(trash() / "docs~20240305-090703" / "a.txt", "from the trashed folder");
  writeFile(trash() / "a" / "b~20240305-090703.txt", "trashed b");
  writeFile(root() / "a" / "b.txt", "current b");
  struct Case {
    fs::path trashed;
    std::optional<fs::path> restored;
  };
  const Case cases[] = {
      {trash() / "docs~20240305-090703" / "a.txt", root() / "docs" / "a.txt"},
      {trash() / "a" / "b~20240305-090703.txt", std::nullopt},  // a/b.txt is there
      {trash() / "missing~20240305-090703.txt", std::nullopt},
      {root() / "a" / "b.txt", std::nullopt},  // not in the trash
      {trash(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto restored = finish(loop_, bin.restore(c.trashed.string()));
    EXPECT_EQ(restored ? std::optional<fs::path>(*restored) : std::nullopt, c.restored)
        << c.trashed;
  }
  EXPECT_EQ(readFile(root() / "docs" / "a.txt"), "from the trashed folder");
  EXPECT_EQ(readFile(root() / "a" / "b.txt"), "current b");
  // A refused restore leaves the trashed copy where it was.
  EXPECT_EQ(readFile(trash() / "a" / "b~20240305-090703.txt"), "trashed b");
}

TEST_F(FileTrashTest, GcDeletesWhatOutlivedTheRetention) {
  auto bin = make(3);
  // Builds the stamp for a time in milliseconds, cut to whole seconds. It formats in UTC, which
  // agrees with the local time the trash uses because the fixture sets TZ.
  auto stamp = [](std::int64_t ms) {
    std::time_t s = std::time_t(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "~%Y%m%d-%H%M%S", &tm);
    return std::string(text);
  };
  struct Case {
    std::string path;
    bool deleted;
  };
  // The limit is strict: exactly three days is kept, one second more is deleted, a second being
  // the finest step a stamp can show. Where several segments carry a stamp the innermost counts,
  // so the file under dir2 is one day old, not four.
  const Case cases[] = {
      {"old" + stamp(now_ - 3 * kDay - 1000) + ".txt", true},
      {"recent" + stamp(now_ - 2 * kDay) + ".txt", false},
      {"exact" + stamp(now_ - 3 * kDay) + ".txt", false},
      {"dir" + stamp(now_ - 4 * kDay) + "/inner.txt", true},
      {"dir2" + stamp(now_ - 4 * kDay) + "/deep/own" + stamp(now_ - kDay) + ".txt", false},
      {"bad~20241341-250000.txt", false},  // no date: ages from its times, which are now
      {"nostamp.txt", false},
  };
  for (const auto& c : cases) writeFile(trash() / c.path, "x");
  // The two are old and dir/inner.txt; the folder pruned after its last file is not counted.
  EXPECT_EQ(finish(loop_, bin.gc()), 2);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(trash() / c.path), c.deleted) << c.path;
  EXPECT_FALSE(fs::exists(trash() / ("dir" + stamp(now_ - 4 * kDay)))) << "emptied folder pruned";
  EXPECT_TRUE(fs::exists(trash()));

  // Unstamped files age from their change or modification time.
  now_ = wallClockMs() + 4 * kDay;
  // Unstamped files carry the real time of this run, far after the March 2024 of the first pass,
  // so the clock had to move to the real time plus four days. The stamped leftovers are older
  // still and go as well.
  EXPECT_GE(finish(loop_, bin.gc()), 2);
  EXPECT_FALSE(fs::exists(trash() / "nostamp.txt"));
  EXPECT_FALSE(fs::exists(trash() / "bad~20241341-250000.txt"));
  EXPECT_TRUE(fs::exists(trash()));
  // A directory iterator equals the end iterator when the folder is empty, so the nested folders
  // of dir2 were pruned too.
  EXPECT_EQ(fs::directory_iterator(trash()), fs::directory_iterator()) << "nothing left";

  EXPECT_EQ(finish(loop_, make(0).gc()), 0);
}

TEST_F(FileTrashTest, SizeEmptyAndChrome) {
  auto bin = make(3);
  // The trash folder does not exist yet, which counts as size 0.
  EXPECT_EQ(finish(loop_, bin.sizeBytes()), 0);
  finish(loop_, bin.ensureChrome());
  EXPECT_TRUE(fs::is_directory(trash()));
  writeFile(root() / "a.bin", std::string(1000, 'a'));
  writeFile(root() / "d" / "b.bin", std::string(234, 'b'));
  moveIn(bin, root() / "a.bin");
  moveIn(bin, root() / "d");
  fs::create_symlink(root() / "elsewhere", trash() / "link");
  // 1000 + 234 bytes: files inside folders are counted, while the link adds nothing.
  EXPECT_EQ(finish(loop_, bin.sizeBytes()), 1234);
  finish(loop_, bin.empty());
  EXPECT_FALSE(fs::exists(trash()));
  EXPECT_EQ(finish(loop_, bin.sizeBytes()), 0);
}

}  // namespace
}  // namespace app
