/*
 * Turns milliseconds into clock text, dropping fractions and raising negatives to zero: 59999 ms
 * gives "00:59", 3600000 ms gives "1:00:00", and hours are not padded.
 */
#include "app/features/fileserver/viewers/media_time.h"

#include <cstdio>

namespace app {

std::string formatMediaTime(std::chrono::milliseconds duration) {
  long long total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (total < 0) total = 0;
  long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  char text[40];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, seconds);
  }
  return text;
}

}  // namespace app
