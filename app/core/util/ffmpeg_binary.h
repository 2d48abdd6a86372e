#pragma once

// Where the app finds ffmpeg: beside its own program, then in /usr/local/bin and /usr/bin.
// Never relative to the working folder, whose owner would choose what the app runs.

#include <filesystem>
#include <optional>
#include <string>

namespace app {

// Looked up once per run; a miss is remembered too.
std::optional<std::string> findFfmpeg();

// The lookup itself, from the given program folder (empty: left out).
std::optional<std::string> findFfmpegFrom(const std::filesystem::path& programFolder);

}  // namespace app
