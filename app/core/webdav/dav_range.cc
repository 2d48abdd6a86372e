#include "app/core/webdav/dav_range.h"

#include <charconv>

namespace app::webdav {

namespace {

// The whole text as a number, or nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(std::string_view value,
                                                                 std::uint64_t size) {
  auto dash = value.find('-');
  auto first = value.substr(0, dash);
  std::int64_t last = static_cast<std::int64_t>(size) - 1;
  std::int64_t start = wholeNumber(first).value_or(0);
  std::int64_t end = last;
  if (dash != std::string_view::npos && dash + 1 < value.size()) {
    end = wholeNumber(value.substr(dash + 1)).value_or(last);
  }
  if (end >= static_cast<std::int64_t>(size)) end = last;
  if (end < start || start < 0) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end));
}

}  // namespace app::webdav
