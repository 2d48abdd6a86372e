/*
 * Formats byte counts with integer arithmetic and reduces remote names to a single usable path
 * component.
 */
#include "app/features/webdav/remote_names.h"

#include "app/core/util/text.h"

namespace app {

std::string formatRemoteSize(std::int64_t bytes) {
  constexpr std::int64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
  if (bytes < kKb) return std::to_string(bytes) + " B";
  // Whole numbers only: the program's locale would turn a printed decimal point into a comma.
  auto scaled = [bytes](std::int64_t unit, const char* suffix) {
    std::int64_t whole = bytes / unit;
    // Rounds the remainder to the nearest tenth: 1536 bytes leave 512, and (5120 + 512) / 1024
    // gives 5, so "1.5 KB".
    std::int64_t tenths = (bytes % unit * 10 + unit / 2) / unit;
    // 2047 bytes round to ten tenths, carried over to give "2.0 KB".
    if (tenths == 10) ++whole, tenths = 0;
    return std::to_string(whole) + "." + std::to_string(tenths) + " " + suffix;
  };
  if (bytes < kMb) return scaled(kKb, "KB");
  if (bytes < kGb) return scaled(kMb, "MB");
  return scaled(kGb, "GB");
}

std::string safeLocalName(std::string_view name) {
  std::string replaced(name);
  for (char& c : replaced) {
    if (c == '/' || c == '\\') c = '_';
  }
  // Trimmed before the checks, so " .. " is caught as "..".
  std::string out(trimText(replaced));
  if (out.empty() || out == "." || out == "..") return "file";
  return out;
}

}  // namespace app
