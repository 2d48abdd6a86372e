/*
 * Moves captures into the notes folder by copying each one to a newly created name and deleting
 * the temporary file only after the copy succeeded. The clock is read once, so the whole series
 * shares one stamp. One counter runs through the series and goes up with each name tried.
 */
#include "app/core/util/capture_series.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/util/free_name.h"

namespace app {

namespace {

namespace fs = std::filesystem;

std::string seriesName(const std::string& stamp, int counter, const std::string& ext) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", counter);
  return stamp + "_" + number + ext;
}

}  // namespace

int saveCaptureSeries(const std::vector<std::string>& temporaryFiles, const std::string& root,
                      const CaptureClock& clock) {
  if (temporaryFiles.empty() || root.empty()) return 0;
  const fs::path notes = fs::path(root) / "#notes";
  std::error_code error;
  fs::create_directories(notes, error);
  if (error) return 0;
  std::string stamp = captureFileName("", clock);
  // An empty extension still leaves the joining dot at the end, which is dropped here.
  stamp.pop_back();
  int counter = 0;
  int saved = 0;
  for (const auto& temporary : temporaryFiles) {
    const std::string ext = fs::path(temporary).extension().string();
    // The name is taken by creating it: a file that appears meanwhile is never replaced.
    for (;;) {
      const fs::path target = notes / seriesName(stamp, ++counter, ext);
      int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      // Only a taken name is worth another number; after a different error this capture is given
      // up and the next one follows.
      if (fd < 0) break;
      FreeFile file(target, fd);
      if (file.copyFrom(temporary)) {
        fs::remove(temporary, error);
        ++saved;
      }
      break;
    }
  }
  return saved;
}

}  // namespace app
