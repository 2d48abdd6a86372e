#pragma once

// The error log on disk: appended to, and kept small by keeping only its tail.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace app {

struct LogSizeLimit {
  std::uintmax_t maxBytes = 524288;   // past this the file is cut
  std::uintmax_t keepBytes = 196608;  // to its last this many bytes
};

// Appends `text`; when the file then exceeds the limit it is replaced by its tail, starting at
// a character boundary so that no UTF-8 sequence is cut in two. Throws on I/O errors.
void appendToLog(const std::filesystem::path& file, std::string_view text, LogSizeLimit limit = {});

}  // namespace app
