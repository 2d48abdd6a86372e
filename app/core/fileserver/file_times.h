#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace app {

// A file time in whole milliseconds since the epoch, rounded down.
inline std::int64_t floorMs(const struct timespec& t) {
  return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

inline struct timespec timespecOfMs(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  struct timespec t;
  t.tv_sec = seconds;
  t.tv_nsec = long(rest * 1000000);
  return t;
}

}  // namespace app
