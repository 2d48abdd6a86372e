#pragma once

// What the archive browser shows of an archive's entries at one folder inside it, and the
// texts and names it derives from them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ArchiveEntry {
  std::string name;  // as stored
  std::uint64_t size = 0;
  bool isFile = true;
  std::size_t index = 0;  // its place in the archive
  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

struct ArchiveLevel {
  std::vector<std::string> folders;  // by character codes
  std::vector<ArchiveEntry> files;   // by lower-cased stored name
};

bool isArchiveFile(std::string_view name);

// Backslashes as slashes, without leading "./".
std::string normalizedEntryName(std::string_view name);

// The folders and files directly inside `prefix` ("" or folder names each followed by "/").
ArchiveLevel archiveLevel(const std::vector<ArchiveEntry>& entries, std::string_view prefix);

// The prefix one folder up, or none at the root.
bool prefixUp(std::string& prefix);

std::string formatArchiveSize(std::uint64_t bytes);

// The last part of the entry's name, safe as a file name; "", "." and ".." become "file".
std::string extractedFileName(std::string_view entryName);

}  // namespace app
