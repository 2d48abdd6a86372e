#include "platform/support_dir.h"

#include <cstdlib>

namespace platform {

std::filesystem::path supportDirectory() {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  auto dir = base / "com.orvandelconnect.skelvan";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace platform
