/*
 * Reads folders from disk and turns them into what the browser shows: ordered entries, a change
 * signature, counts, sizes and icon names. listFbFolder and folderSignature both go through
 * readFolder, which appends to a vector of the caller's, so a failure part-way leaves the items
 * already read usable. The listing then drops hidden names and sorts by lower-cased name; the
 * signature sorts by raw path, so that its text does not depend on the order the disk returns. No
 * state is kept between calls.
 */
#include "app/features/folder_browser/folder_listing.h"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/util/fs_links.h"
#include "app/core/util/hidden_files.h"
#include "app/core/util/text.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The root locale keeps the order the same on devices of different languages: under Turkish rules
// "I" would not become "i". Lower-casing can change the length, so it is read only after toLower.
std::u16string lowerUtf16(std::string_view name) {
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int(name.size())));
  text.toLower(icu::Locale::getRoot());
  return std::u16string(text.getBuffer(), std::size_t(text.length()));
}

// A kind still marked link at this point means no folder or regular file was found behind the
// item, as with a dangling link.
FbEntry::Kind kindOf(const FsEntity& entity) {
  switch (entity.kind) {
    case FsEntity::Kind::folder:
      return FbEntry::Kind::folder;
    case FsEntity::Kind::file:
      return FbEntry::Kind::file;
    case FsEntity::Kind::link:
      break;
  }
  return FbEntry::Kind::other;
}

// The folder's own items with links resolved; throws with what was read kept in `out`.
void readFolder(const std::string& path, std::vector<FsEntity>& out) {
  for (fs::directory_iterator it(path), end; it != end; ++it) {
    // The kinds come with the listing itself; only links cost a look at their target.
    std::error_code error;
    // link doubles as "neither folder nor regular file": a socket or pipe keeps it and ends up as
    // other in kindOf.
    FsEntity::Kind kind = FsEntity::Kind::link;
    // This test has to come first: is_directory and is_regular_file follow links, so a link to a
    // folder would pass as a plain folder and never be resolved.
    if (it->is_symlink(error)) {
      out.push_back(resolveLinkEntity({kind, it->path()}));
      continue;
    }
    if (it->is_directory(error)) {
      kind = FsEntity::Kind::folder;
    } else if (it->is_regular_file(error)) {
      kind = FsEntity::Kind::file;
    }
    out.push_back({kind, it->path()});
  }
}

// UTF-8 texts in the order of their UTF-16 code units: as bytes, except that characters above
// U+FFFF (surrogate pairs in UTF-16) come before U+E000 to U+FFFF.
bool utf16Less(std::string_view a, std::string_view b) {
  // When b runs out first, the texts are equal or b is a prefix of a, so the answer is false;
  // sorting needs equal texts to compare false both ways.
  auto [x, y] = std::ranges::mismatch(a, b);
  if (y == b.end()) return false;
  if (x == a.end()) return true;
  // char may be signed, which would make bytes above 0x7F negative and sort them before ASCII.
  const auto p = static_cast<unsigned char>(*x), q = static_cast<unsigned char>(*y);
  auto belowSurrogates = [](unsigned char c) { return c == 0xEE || c == 0xEF; };
  // Lead bytes EE and EF cover U+E000 to U+FFFF, F0 and up what lies above. U+1F600 (F0...) thus
  // comes before U+FF01 (EF...), as its first UTF-16 unit D83D is below FF01.
  if (belowSurrogates(p) && q >= 0xF0) return false;
  if (p >= 0xF0 && belowSurrogates(q)) return true;
  return p < q;
}

// Only the text after the last dot counts: "a.tar.gz" is tested as "gz". The name is lower-cased
// but the list is not, so extensions must be given in lower case.
bool matchesExtension(std::string_view name, std::initializer_list<std::string_view> extensions) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = asciiLowercase(name.substr(dot + 1));
  return std::ranges::find(extensions, ext) != extensions.end();
}

}  // namespace

// The result points into the caller's text and lives no longer than it. "/" becomes empty.
std::string_view withoutTrailingSlash(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

std::string fbName(std::string_view path) {
  path = withoutTrailingSlash(path);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void sortFbEntries(std::vector<FbEntry>& entries) {
  // Holds the sort keys so that names are converted once per entry, not in each comparison. The
  // pointers refer into `entries`, which must not grow or shrink until they have been moved from.
  struct Keyed {
    FbEntry* entry;
    bool trash;
    bool folder;
    std::u16string lower;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) {
    const std::string name = fbName(entry.path);
    keyed.push_back({&entry, name == kTrashFolderName, entry.isFolder(), lowerUtf16(name)});
  }
  // Stable, so names that differ only in case, such as "A.txt" and "a.txt", keep the order they
  // came in.
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    // Tested before the folder rule, otherwise the trash would land among the folders instead of
    // after the files.
    if (a.trash != b.trash) return b.trash;
    if (a.folder != b.folder) return a.folder;
    return a.lower < b.lower;
  });
  std::vector<FbEntry> sorted;
  sorted.reserve(entries.size());
  for (auto& k : keyed) sorted.push_back(std::move(*k.entry));
  entries = std::move(sorted);
}

FbListing listFbFolder(const std::string& path, bool showHidden) {
  FbListing listing;
  std::error_code error;
  // An empty path yields an empty listing that is not missing; a path that is no folder, or cannot
  // be examined, is missing.
  if (path.empty() || !fs::is_directory(path, error)) {
    listing.missing = !path.empty();
    return listing;
  }
  std::vector<FsEntity> items;
  try {
    readFolder(path, items);
  } catch (...) {
    listing.failure = std::current_exception();
  }
  for (const auto& item : items) {
    if (!showHidden && isHiddenName(item.path.filename().string())) continue;
    listing.entries.push_back({item.path.string(), kindOf(item)});
  }
  if (!listing.failure) sortFbEntries(listing.entries);
  return listing;
}

std::string folderSignature(const std::string& path, bool showHidden) {
  std::vector<FsEntity> items;
  std::string signature;
  try {
    readFolder(path, items);
  } catch (...) {
    // What was read before the failure still counts.
  }
  // Directory order is unspecified, so without sorting an unchanged folder could give a different
  // signature.
  std::ranges::sort(items, [](const FsEntity& a, const FsEntity& b) {
    return utf16Less(a.path.native(), b.path.native());
  });
  for (const auto& item : items) {
    const std::string name = item.path.filename().string();
    if (!showHidden && isHiddenName(name)) continue;
    // Only the name counts here, so a change inside a subfolder leaves this folder's signature
    // alone.
    if (item.kind != FsEntity::Kind::file) {
      signature += name + "/;";
      continue;
    }
    struct stat st {};
    // A file that vanished since the folder was read ends the text here, and later names are left
    // out.
    if (::stat(item.path.c_str(), &st) != 0) break;
    // Whole milliseconds: 2 s and 5,600,000 ns give 2005, so three bytes in a.txt read
    // "a.txt|3|2005;".
    const std::int64_t ms =
        std::int64_t(st.st_mtim.tv_sec) * 1000 + std::int64_t(st.st_mtim.tv_nsec / 1000000);
    signature += name + "|" + std::to_string(st.st_size) + "|" + std::to_string(ms) + ";";
  }
  return signature;
}

std::optional<std::int64_t> entryMeasure(const FbEntry& entry) {
  std::error_code error;
  if (entry.isFolder()) {
    std::int64_t count = 0;
    for (fs::directory_iterator it(entry.path, error), end; !error && it != end;
         it.increment(error)) {
      ++count;
    }
    // A failed open or increment also ends the loop, so this check keeps a partial count from
    // passing as the full one.
    if (error) return std::nullopt;
    return count;
  }
  if (entry.isFile()) {
    auto size = fs::file_size(entry.path, error);
    if (error) return std::nullopt;
    return std::int64_t(size);
  }
  return std::nullopt;
}

std::string fmtSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = double(bytes) / 1024;
  int u = 0;
  while (v >= 1024 && u < 3) {
    v /= 1024;
    ++u;
  }
  char number[64];
  std::snprintf(number, sizeof number, v < 10 ? "%.1f" : "%.0f", v);
  return std::string(number) + " " + kUnits[u];
}

bool fbIsImage(std::string_view name) {
  return matchesExtension(name, {"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic"});
}

bool fbIsVideo(std::string_view name) {
  return matchesExtension(name, {"mp4", "mov", "mkv", "avi", "webm", "m4v", "3gp"});
}

std::string fileIconName(std::string_view name) {
  if (fbIsImage(name)) return "image";
  // A narrower list than fbIsVideo's: m4v and 3gp count as videos but get the generic file icon.
  if (matchesExtension(name, {"mp4", "mov", "mkv", "avi", "webm"})) return "movie";
  if (matchesExtension(name, {"mp3", "wav", "flac", "ogg", "m4a"})) return "music_note";
  if (matchesExtension(name, {"pdf", "doc", "docx", "txt", "rtf", "xls", "xlsx", "ppt", "pptx"})) {
    return "description";
  }
  if (matchesExtension(name, {"zip", "rar", "7z", "tar", "gz"})) return "folder_zip";
  return "insert_drive_file";
}

std::string dirIconName(std::string_view name) {
  return name == kTrashFolderName ? "delete" : "folder";
}

}  // namespace app
