/*
 * Formats one reading of the clock as a local-time file name, so its parts belong to the same
 * second.
 */
#include "app/core/util/capture_name.h"

#include <cstdio>
#include <ctime>

namespace app {

std::string captureFileName(const std::string& ext, const CaptureClock& clock) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(clock());
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  // tm counts years from 1900 and months from 0.
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(stamp) + "." + ext;
}

}  // namespace app
