#pragma once

// A text note as the editor hands it back, and how it lands in the notes folder.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/util/capture_name.h"

namespace app {

struct TextNote {
  std::string fileName;
  // Exactly as typed.
  std::string text;
};

// The name the user typed, made safe to write: no folder parts, never "." or "..", and ".txt"
// when it has no extension; a fresh capture name when nothing usable is left.
std::string textNoteFileName(const std::string& typed,
                             const CaptureClock& clock = std::chrono::system_clock::now);

// Into "#notes" below `root`, under a free name; the path, or none on a failure.
std::optional<std::filesystem::path> saveTextNote(const std::filesystem::path& root,
                                                  const TextNote& note);

}  // namespace app
