#pragma once

// The folder browser's file operations on the local file system. None of them ever replaces
// an existing entry: names are checked and taken in one step where the system allows it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/loop/task.h"

namespace app {

// A typed name as a single segment: blanks trimmed, "/" and "\" made "_"; empty for names
// that would not name a new entry ("", "." and "..").
std::string fbSanitize(std::string_view name);
// The folder without one trailing "/", "/", the name.
std::string fbJoin(std::string_view folder, std::string_view name);
// The folder that holds the path (one trailing "/" ignored).
std::string fbParent(std::string_view path);

enum class RenameOutcome { done, exists, failed };
// Renames without ever replacing what is at `to`, even when it appears meanwhile.
RenameOutcome renameNoReplace(const std::string& from, const std::string& to);

// Creates the folder (its parent must exist); an existing folder is fine. False on failure.
bool makeFolder(const std::string& path);

enum class MoveOutcome { moved, intoItself, sameFolder, exists, failed };
// One entry into the chosen folder.
MoveOutcome moveEntryInto(const std::string& path, bool isFolder, const std::string& chosen);

struct TransferCount {
  int done = 0;
  int failed = 0;
};
// Copies (under free names) or moves the paths into the chosen folder, counting each.
TransferCount transferInto(const std::vector<std::string>& paths, const std::string& chosen,
                           bool move);

// Copies a folder's tree (folders and files; links skipped); throws on the first failure.
void copyDirectory(const std::string& source, const std::string& target);

// Copies a regular file to a free name in the folder; the path written, none on failure.
std::optional<std::string> copyFileInto(const std::string& source, const std::string& folder,
                                        const std::string& name);
// Writes the bytes to a free name in the folder; false on failure.
bool writeFileInto(const std::string& folder, const std::string& name, const std::string& bytes);

struct SizeResult {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  friend bool operator==(const SizeResult&, const SizeResult&) = default;
};
SizeResult computeSize(const std::string& path);

// Deletes a folder with its tree or a single other entry; false on failure.
bool deleteForGood(const std::string& path);

// The user's desktop folder: the one of "user-dirs.dirs" when it exists, else "Desktop" in the
// home folder when that exists; none without either.
std::optional<std::string> desktopFolder();
enum class DesktopLink { created, kept, failed };
// A link to the folder, named as it, on the desktop; an entry already there is kept.
DesktopLink createDesktopLink(const std::string& folder);

// Runs "xdg-open" with the path as its one argument, without a shell, until it ends; false
// when it cannot start. Its exit status means nothing here.
ui::Task<bool> runXdgOpen(std::string path);

}  // namespace app
