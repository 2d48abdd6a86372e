#pragma once

// When files missing from a folder count as deleted. A disk that is not mounted, or a share
// that dropped, leaves its folder in place but empty; its files must not be deleted on the
// other devices. So a folder, the root or one below it, that is still there and now holds
// nothing at all, while at least `emptiedFolderFloor` entries were recorded in it, is taken
// for unavailable. A folder that is gone itself or became a file, files missing beside others
// that are still there, and a folder of fewer entries emptied are deletions.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace app {

inline constexpr std::size_t emptiedFolderFloor = 10;

// A present, empty folder where `known` entries were recorded.
inline bool emptiedFolderLooksUnavailable(std::size_t known) { return known >= emptiedFolderFloor; }

// Whether the vanished paths emptied a folder that looks unavailable; `seen` holds the
// relative paths of the files and folders that are still there, `seenFolders` the folders.
bool vanishedLookUnavailable(const std::vector<std::string>& vanished,
                             const std::unordered_set<std::string>& seen,
                             const std::unordered_set<std::string>& seenFolders);

}  // namespace app
