/*
 * Checks the listing code against real files in temporary folders, and the size, name and icon
 * helpers against small tables. The folder tests build their contents first, then list or sign
 * them, change something on disk and compare again, so the order of statements within them
 * matters.
 */
#include "app/features/folder_browser/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/core/util/file_kinds.h"
#include "app/features/folder_browser/test_files.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Reduces entries to their last segments, so expected lists need not contain the temporary
// folder's path.
std::vector<std::string> names(const std::vector<FbEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(fbName(e.path));
  return out;
}

TEST(FolderBrowserListing, SortsTrashLastFoldersFirstByLowerName) {
  TempDir dir("fb-list");
  fs::create_directories(dir / "Корзина");
  fs::create_directories(dir / "beta");
  fs::create_directories(dir / "Alpha");
  writeFile(dir / "zeta.txt");
  writeFile(dir / "Äpfel.txt");
  writeFile(dir / "apple.txt");
  writeFile(dir / ".hidden");
  writeFile(dir / "Thumbs.DB");
  writeFile(dir / "desktop.ini");
  fs::create_symlink(dir / "beta", dir / "link-to-folder");
  // The target is never created, so the link cannot be resolved and must come out as other.
  fs::create_symlink(dir / "missing", dir / "dangling");

  auto listing = listFbFolder(dir.path(), false);
  EXPECT_FALSE(listing.missing);
  // The linked folder sorts among the folders, while the dangling link sorts by name among the
  // files. "Äpfel.txt" follows "zeta.txt" because ä is U+00E4 and z is U+007A: code units decide,
  // not a language's alphabet.
  EXPECT_EQ(names(listing.entries),
            (std::vector<std::string>{"Alpha", "beta", "link-to-folder", "apple.txt", "dangling",
                                      "zeta.txt", "Äpfel.txt", "Корзина"}));
  EXPECT_TRUE(listing.entries[2].isFolder());
  EXPECT_EQ(listing.entries[4].kind, FbEntry::Kind::other);

  auto shown = listFbFolder(dir.path(), true);
  // The eight entries above plus .hidden, Thumbs.DB and desktop.ini.
  EXPECT_EQ(shown.entries.size(), 11u);
  EXPECT_EQ(fbName(shown.entries.front().path), "Alpha");

  // The folder's item count includes hidden items.
  writeFile(dir / "beta/.dot");
  EXPECT_EQ(entryMeasure({(dir / "beta").string(), FbEntry::Kind::folder}), 1);
  EXPECT_EQ(entryMeasure({(dir / "dangling").string(), FbEntry::Kind::other}), std::nullopt);

  auto gone = listFbFolder((dir / "nothing").string(), false);
  EXPECT_TRUE(gone.missing);
  EXPECT_TRUE(gone.entries.empty());
}

TEST(FolderBrowserListing, SignatureSeesNamesSizesAndTimesOfThisFolderOnly) {
  TempDir dir("fb-sig");
  writeFile(dir / "a.txt", "one");
  fs::create_directories(dir / "sub");
  const std::string path = dir.path();
  const std::string first = folderSignature(path, false);
  // The search text stops before the modification time, which differs from run to run; 3 is the
  // length of "one".
  EXPECT_NE(first.find("a.txt|3|"), std::string::npos);
  EXPECT_NE(first.find("sub/;"), std::string::npos);

  writeFile(dir / "sub/inner.txt");
  writeFile(dir / ".hidden");
  // The new inner file alters the time of "sub", but a folder's time is not part of the signature,
  // and .hidden is filtered out.
  EXPECT_EQ(folderSignature(path, false), first);
  EXPECT_NE(folderSignature(path, true), first);

  // The same size and time to the millisecond go unseen; a new size does not.
  struct stat before {};
  ::stat((dir / "a.txt").c_str(), &before);
  writeFile(dir / "a.txt", "two");
  // utimensat takes the access time first, then the modification time. Restoring them hides the
  // rewrite, as "two" is as long as "one".
  timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), times, 0);
  EXPECT_EQ(folderSignature(path, false), first);
  // Five bytes instead of three, so the signature differs whatever the time is.
  writeFile(dir / "a.txt", "three");
  EXPECT_NE(folderSignature(path, false), first);

  // Opening the folder throws inside folderSignature, which catches it with nothing read.
  EXPECT_EQ(folderSignature((dir / "gone").string(), false), "");
}

TEST(FolderBrowserListing, SizesNamesAndKinds) {
  // The cases sit at the limits: 1023 and 1024 for the first unit, 10137 (9.899 KB) and 10240 for
  // dropping the decimal, and 5 << 50 for running past the last unit.
  struct Case {
    std::int64_t bytes;
    std::string text;
  } sizes[] = {{512, "512 B"},    {1023, "1023 B"}, {1024, "1.0 KB"},    {1536, "1.5 KB"},
               {10137, "9.9 KB"}, {10240, "10 KB"}, {1048576, "1.0 MB"}, {5LL << 50, "5120 TB"}};
  for (const auto& c : sizes) EXPECT_EQ(fmtSize(c.bytes), c.text) << c.bytes;

  // "clip.m4v" pins the difference between the lists: a video for opening, yet with the generic
  // icon. Upper-case extensions check that case is ignored.
  struct Kind {
    std::string name, icon;
    bool image, video, pdf;
  } kinds[] = {{"a.JPG", "image", true, false, false},
               {"clip.m4v", "insert_drive_file", false, true, false},
               {"film.mkv", "movie", false, true, false},
               {"song.mp3", "music_note", false, false, false},
               {"Doc.PDF", "description", false, false, true},
               {"x.tar", "folder_zip", false, false, false},
               {"noext", "insert_drive_file", false, false, false}};
  for (const auto& k : kinds) {
    EXPECT_EQ(fileIconName(k.name), k.icon) << k.name;
    EXPECT_EQ(fbIsImage(k.name), k.image) << k.name;
    EXPECT_EQ(fbIsVideo(k.name), k.video) << k.name;
    EXPECT_EQ(isPdfName(k.name), k.pdf) << k.name;
  }
  EXPECT_EQ(dirIconName("Корзина"), "delete");
  // The trash name is matched exactly, so a lower-case first letter makes it an ordinary folder.
  EXPECT_EQ(dirIconName("корзина"), "folder");
  EXPECT_EQ(fbName("/a/b/"), "b");
  EXPECT_EQ(fbName("b"), "b");
}

}  // namespace
}  // namespace app
