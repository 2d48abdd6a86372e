#pragma once

// What the folder browser reads of a folder: its entries (links resolved, hidden names
// dropped, in the browser's order), a signature that tells a poll whether it changed, and the
// small facts rows and tiles show.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct FbEntry {
  enum class Kind { folder, file, other };
  std::string path;
  Kind kind = Kind::other;

  bool isFolder() const { return kind == Kind::folder; }
  bool isFile() const { return kind == Kind::file; }
  friend bool operator==(const FbEntry&, const FbEntry&) = default;
};

inline constexpr std::string_view kTrashFolderName = "Корзина";

// The last segment of the path, one trailing "/" ignored.
std::string fbName(std::string_view path);
// The path without one trailing "/".
std::string_view withoutTrailingSlash(std::string_view path);

// The trash last, folders first, then by lower-cased name in UTF-16 order.
void sortFbEntries(std::vector<FbEntry>& entries);

struct FbListing {
  std::vector<FbEntry> entries;
  bool missing = false;
  // Set when listing stopped part-way; `entries` then holds what was read, unsorted.
  std::exception_ptr failure;
};
FbListing listFbFolder(const std::string& path, bool showHidden);

// Names, sizes and modification times of the folder's own entries; empty for a missing folder,
// cut short where reading fails.
std::string folderSignature(const std::string& path, bool showHidden);

// The item count of a folder (hidden ones too) or the byte size of a file; none otherwise or
// on failure.
std::optional<std::int64_t> entryMeasure(const FbEntry& entry);

// "512 B", "1.5 KB", "10 KB", up to TB.
std::string fmtSize(std::int64_t bytes);

// The browser's own kinds, narrower than the viewers': pictures it decodes in tiles, and what
// opens in the video player.
bool fbIsImage(std::string_view name);
bool fbIsVideo(std::string_view name);
// Icon names of the app's icon font.
std::string fileIconName(std::string_view name);
std::string dirIconName(std::string_view name);

}  // namespace app
