#pragma once

// Names and paths that come from another device, before any of them touches the disk, and the
// names of conflict copies.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// One segment that may be joined to a local folder: not empty, not "." or "..", without "/",
// "\" or NUL.
bool isSafeName(std::string_view name);

// A relative path whose every segment is a safe name.
bool isSafeRelativePath(std::string_view path);

// The root, "/" and the relative path, or nothing when the result would leave the root.
std::optional<std::filesystem::path> joinUnderRoot(const std::filesystem::path& root,
                                                   std::string_view relPath);

// The relative path of a conflict copy: the base name, ".sync-conflict-", the device id and
// the extension ("docs/report.sync-conflict-d42.pdf").
std::string conflictNameFor(std::string_view path, std::string_view deviceId);

// The first conflict name for the path that `taken` does not claim: the plain one, then
// "-2", "-3"… after the device id.
std::string freeConflictName(std::string_view path, std::string_view deviceId,
                             const std::function<bool(const std::string& relPath)>& taken);

// Whether a file name has the conflict copy form that this system makes.
bool isConflictCopyName(std::string_view name);

}  // namespace app
