/*
 * Converts between wall-clock times and ISO 8601 text. Both directions handle whole seconds
 * through std::tm and the C library, and carry the fraction separately in microseconds, because
 * std::tm has no field for it.
 */
#include "app/core/util/iso_time.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace app {

std::string formatIsoTime(WallClock::time_point when, TimeZoneForm zone, int fractionDigits) {
  std::time_t seconds = WallClock::to_time_t(when);
  std::tm parts{};
  if (zone == TimeZoneForm::utc) {
    gmtime_r(&seconds, &parts);
  } else {
    localtime_r(&seconds, &parts);
  }
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()) %
                std::chrono::seconds(1);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros.count()));
  // Copies the dot and the first fractionDigits of six digits, so the fraction is cut, not
  // rounded: ".123987" with 3 gives ".123". The count must not exceed 6.
  return std::string(text) + std::string(fraction, 1 + fractionDigits) +
         (zone == TimeZoneForm::utc ? "Z" : "");
}

std::optional<WallClock::time_point> parseIsoTime(const std::string& text) {
  std::tm parts{};
  int consumed = 0;
  // %n stores how many characters were read and does not count as a conversion, hence 6 and not 7.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  std::string rest = text.substr(consumed);
  long long micros = 0;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t digits = 1;
    // The first digit is worth 100000 microseconds: ".25" gives 200000 + 50000. After six digits
    // scale is 0, so further digits are read but add nothing.
    long long scale = 100000;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
      micros += (rest[digits] - '0') * scale;
      scale /= 10;
      ++digits;
    }
    rest = rest.substr(digits);
  }
  bool utc = rest == "Z";
  // Anything left besides "Z" is refused, including an offset such as "+02:00".
  if (!utc && !rest.empty()) return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // Lets mktime work out whether daylight saving time applies to a local time.
  parts.tm_isdst = -1;
  std::time_t seconds = utc ? timegm(&parts) : mktime(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return WallClock::from_time_t(seconds) + std::chrono::microseconds(micros);
}

}  // namespace app
