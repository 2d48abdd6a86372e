/*
 * Looks for an ffmpeg that can be run in a short list of absolute places, taking the first match,
 * and keeps the answer for the whole process.
 */
#include "app/core/util/ffmpeg_binary.h"

#include <unistd.h>

#include <system_error>
#include <vector>

namespace app {

std::optional<std::string> findFfmpegFrom(const std::filesystem::path& programFolder) {
  std::vector<std::filesystem::path> candidates;
  if (!programFolder.empty()) candidates.push_back(programFolder / "ffmpeg");
  candidates.emplace_back("/usr/local/bin/ffmpeg");
  candidates.emplace_back("/usr/bin/ffmpeg");
  for (const auto& candidate : candidates) {
    std::error_code error;
    // Folders pass the X_OK test too, so the file type is checked first. The error code overload
    // keeps a missing path from throwing.
    if (std::filesystem::is_regular_file(candidate, error) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> findFfmpeg() {
  static const std::optional<std::string> found = [] {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the empty path drops the program folder from the search.
    return findFfmpegFrom(error ? std::filesystem::path() : program.parent_path());
  }();
  return found;
}

}  // namespace app
