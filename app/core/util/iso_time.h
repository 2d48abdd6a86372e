#pragma once

// Times as ISO 8601 text: date, "T", time with a fraction of seconds; UTC ends in "Z".

#include <chrono>
#include <optional>
#include <string>

namespace app {

using WallClock = std::chrono::system_clock;

enum class TimeZoneForm { local, utc };

std::string formatIsoTime(WallClock::time_point when, TimeZoneForm zone, int fractionDigits);

// Text without a zone reads as local time; nullopt for text of another form.
std::optional<WallClock::time_point> parseIsoTime(const std::string& text);

}  // namespace app
