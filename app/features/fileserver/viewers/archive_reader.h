#pragma once

// Reading archives for the archive browser with libarchive: the listing reads headers only and
// the opened entry is streamed to disk, so memory stays small whatever the archive's size. Both
// block: run them off the loop.

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/features/fileserver/viewers/archive_listing.h"

namespace app {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entries in archive order; the kind comes from the name's ending. Stops with
// ArchiveError "cancelled" once `cancelled` is set.
std::vector<ArchiveEntry> readArchiveEntries(const std::filesystem::path& archive,
                                             const std::atomic<bool>& cancelled);

// Writes the entry into `dir` under its extracted file name, replacing what is there: through
// a new file of a temporary name and a rename, so that nothing planted under the name is
// written through. Throws ArchiveError or std::system_error.
std::filesystem::path extractArchiveEntry(const std::filesystem::path& archive,
                                          const ArchiveEntry& entry,
                                          const std::filesystem::path& dir,
                                          const std::atomic<bool>& cancelled);

}  // namespace app
