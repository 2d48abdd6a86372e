#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole content of a file; nullopt when it does not exist. Other failures throw
// std::system_error.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Replaces `target` by `contents` so that a crash at any moment leaves either the old or the new
// file: a sibling temporary file is written and synced, renamed over the target, and the
// directory synced. With a `previous` path, the generation being replaced stays there (a hard
// link, so the target never goes missing). Throws std::system_error; the target is then intact.
void replaceFileAtomically(const std::filesystem::path& target, std::string_view contents,
                           const std::filesystem::path* previous = nullptr);

// Like replaceFileAtomically, for a place the user chose, where others may create files too: the
// temporary sibling gets a fresh name of its own (never an existing file or a planted link) and
// is readable by its owner only, and the rename replaces a link at `target` rather than writing
// through it.
void replaceChosenFile(const std::filesystem::path& target, std::string_view contents);

}  // namespace platform
