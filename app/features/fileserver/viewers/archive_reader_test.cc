// Archives written by bsdtar and zip in every format the browser reads: listed by headers,
// entries streamed out into a folder of ours.

#include "app/features/fileserver/viewers/archive_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/test_support/run_program.h"
#include "app/test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary and closes at the end of the statement, so the text is on file before
// an archiver runs.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", which then fails the comparison in the test.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Gives each test a fresh source tree of four small files and an output folder, and packs the tree
// on request. The names are chosen to hit the listing's special cases: nesting, a backslash, mixed
// case and a shared last name.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  ArchiveReaderTest() {
    write(dir_ / "src/a/b/c.txt", "deep");
    // On a POSIX system this is one file whose name contains a backslash; the listing is expected
    // to show it as "y.txt" in a folder "x".
    write(dir_ / "src/x\\y.txt", "backslash");
    // "B" and "a" tell sorting by character codes from sorting without case, and the two one.txt
    // files meet under one extracted name.
    write(dir_ / "src/B/one.txt", "1");
    write(dir_ / "src/a/one.txt", "2");
    // Extraction creates its file in this folder and does not create the folder.
    fs::create_directories(out_);
  }
  // The same files in the archive of each kind; "./" in front of every tar name.
  fs::path make(const std::string& name) {
    fs::path src = dir_ / "src";
    fs::path archive = dir_ / name;
    std::vector<std::string> files = {"./a/b/c.txt", "./x\\y.txt", "./B/one.txt", "./a/one.txt"};
    std::vector<std::string> args;
    if (name == "by-zip.zip") {
      // Packed without "./", so names with and without that prefix must give the same listing.
      args = {"zip", "-q", archive.string(), "a/b/c.txt", "x\\y.txt", "B/one.txt", "a/one.txt"};
    } else {
      std::string flags = name.ends_with(".zip")   ? "--format=zip"
                          : name.ends_with(".gz")  ? "-z"
                          : name.ends_with(".bz2") ? "-j"
                          : name.ends_with(".txz") ? "-J"
                                                   : "";
      args = {"bsdtar", "-cf", archive.string()};
      if (!flags.empty()) args.push_back(flags);
      args.insert(args.end(), files.begin(), files.end());
    }
    // The archivers get relative names, so they have to run in the source folder. EXPECT is used
    // because the ASSERT macros cannot return from a function that has a result.
    EXPECT_EQ(testing::runProgram(args, src), 0) << name;
    return archive;
  }

  testing::TempDir dir_{"archive-reader"};
  // Built from dir_, so it must be declared after it.
  fs::path out_ = dir_ / "out";
  std::atomic<bool> cancelled_{false};
};

TEST_F(ArchiveReaderTest, EveryFormatListsAndOpensTheSameEntries) {
  for (std::string name :
       {"by-zip.zip", "by-bsdtar.zip", "t.tar", "t.tar.gz", "t.TGZ", "t.tar.bz2", "t.txz"}) {
    // Adds the archive's name to a failure message, as all kinds share the checks below.
    SCOPED_TRACE(name);
    fs::path archive = make(name);
    auto entries = readArchiveEntries(archive, cancelled_);
    ArchiveLevel root = archiveLevel(entries, "");
    // "B" comes first because capitals have lower character codes. "x" exists just through the
    // backslash name, and no file lies at the root.
    EXPECT_EQ(root.folders, (std::vector<std::string>{"B", "a", "x"}));
    EXPECT_TRUE(root.files.empty());
    EXPECT_EQ(archiveLevel(entries, "a/").folders, std::vector<std::string>{"b"});
    ArchiveLevel deep = archiveLevel(entries, "a/b/");
    ASSERT_EQ(deep.files.size(), 1u);
    // The length of "deep", taken from the header alone.
    EXPECT_EQ(deep.files[0].size, 4u);
    ArchiveLevel x = archiveLevel(entries, "x/");
    ASSERT_EQ(x.files.size(), 1u);

    EXPECT_EQ(read(extractArchiveEntry(archive, deep.files[0], out_, cancelled_)), "deep");
    fs::path y = extractArchiveEntry(archive, x.files[0], out_, cancelled_);
    // Just the last part of the name reaches the disk, without the folder "x".
    EXPECT_EQ(y, out_ / "y.txt");
    EXPECT_EQ(read(y), "backslash");
    // Two entries of one last name write one file; the second replaces the first.
    fs::path first =
        extractArchiveEntry(archive, archiveLevel(entries, "B/").files[0], out_, cancelled_);
    // B/one.txt holds "1" and a/one.txt holds "2", so reading "2" below shows which one was
    // written last.
    fs::path second =
        extractArchiveEntry(archive, archiveLevel(entries, "a/").files[0], out_, cancelled_);
    EXPECT_EQ(first, second);
    EXPECT_EQ(read(second), "2");
  }
  // Nothing half-written is left behind.
  for (const auto& e : fs::directory_iterator(out_)) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
  }
}

TEST_F(ArchiveReaderTest, ALinkPlantedUnderTheNameIsReplacedNotWrittenThrough) {
  fs::path archive = make("t.tar.gz");
  write(dir_ / "victim", "keep");
  // The link sits exactly at the name the entry will be extracted to.
  fs::create_symlink(dir_ / "victim", out_ / "c.txt");
  auto entries = readArchiveEntries(archive, cancelled_);
  fs::path path =
      extractArchiveEntry(archive, archiveLevel(entries, "a/b/").files[0], out_, cancelled_);
  // is_symlink() looks at the name itself without following it, so this shows that the link was
  // replaced by a plain file. The victim's text then shows that nothing went through the link.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read(path), "deep");
  EXPECT_EQ(read(dir_ / "victim"), "keep");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode given to the temporary file has to survive the rename.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ArchiveReaderTest, DamagedUnsupportedAndCancelledReadsFail) {
  write(dir_ / "broken.tar.gz", "not gzip at all");
  EXPECT_THROW(readArchiveEntries(dir_ / "broken.tar.gz", cancelled_), ArchiveError);
  write(dir_ / "plain.gz", "x");
  // A lone ".gz" is refused by its ending, before its content is looked at.
  EXPECT_THROW(readArchiveEntries(dir_ / "plain.gz", cancelled_), ArchiveError);
  EXPECT_THROW(readArchiveEntries(dir_ / "missing.zip", cancelled_), ArchiveError);

  fs::path archive = make("t.tar");
  // A cut archive lists what it can reach, then fails.
  fs::resize_file(archive, 700);
  // Tar works in blocks of 512 bytes, so a cut at 700 falls inside the second block and the walk
  // cannot reach a proper end.
  EXPECT_THROW(readArchiveEntries(archive, cancelled_), ArchiveError);

  fs::path whole = make("t.tar.bz2");
  // The archive is intact, so the flag is the one reason for the next two calls to fail.
  cancelled_ = true;
  EXPECT_THROW(readArchiveEntries(whole, cancelled_), ArchiveError);
  EXPECT_THROW(
      extractArchiveEntry(whole, ArchiveEntry{.name = "a/one.txt", .index = 3}, out_, cancelled_),
      ArchiveError);
  // Cleared so that the next failure comes from the index: 99 lies past the four entries, and the
  // walk ends without finding it.
  cancelled_ = false;
  EXPECT_THROW(extractArchiveEntry(whole, ArchiveEntry{.name = "z", .index = 99}, out_, cancelled_),
               ArchiveError);
  // The same archive lists well once the flag is clear. The files were named one by one to the
  // archiver, so there are four entries and none for folders.
  EXPECT_EQ(names(readArchiveEntries(whole, cancelled_)).size(), 4u);
}

}  // namespace
}  // namespace app
