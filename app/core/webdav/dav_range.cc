/*
 * Turns the text of a byte range and a file size into the first and last byte to send, both
 * inclusive. byteRange handles the suffix form first and then the form with a start. An empty file
 * has no last byte, so it has no range to serve.
 */
#include "app/core/webdav/dav_range.h"

#include <algorithm>
#include <charconv>

namespace app::webdav {

namespace {

struct Number {
  std::uint64_t value = 0;
  // All digits, but more than 64 bits hold: beyond any file.
  bool huge = false;
};

// The whole text as a number, or nothing.
std::optional<Number> wholeNumber(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  Number number;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number.value);
  // On overflow from_chars leaves the value at 0, so the flag alone tells a huge number from a
  // real zero.
  number.huge = error == std::errc::result_out_of_range;
  return number;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(std::string_view value,
                                                                 std::uint64_t size) {
  auto dash = value.find('-');
  auto first = value.substr(0, dash);
  auto second = dash == std::string_view::npos ? std::string_view() : value.substr(dash + 1);
  if (size == 0) return std::nullopt;
  std::uint64_t last = size - 1;
  // "-N": the last N bytes.
  if (first.empty() && dash != std::string_view::npos) {
    if (auto count = wholeNumber(second)) {
      if (count->value == 0 && !count->huge) return std::nullopt;
      // For 1000 bytes, "-200" starts at 800, and "-5000" takes the whole file from 0.
      std::uint64_t start = count->huge || count->value >= size ? 0 : size - count->value;
      return std::make_pair(start, last);
    }
  }
  auto start = wholeNumber(first).value_or(Number{});
  if (start.huge || start.value > last) return std::nullopt;
  std::uint64_t end = last;
  if (!second.empty()) {
    if (auto number = wholeNumber(second); number && !number->huge)
      end = std::min(number->value, last);
  }
  // The end is already lowered: with 1000 bytes, "100-5000" gives 100 to 999, while "500-100" ends
  // here.
  if (end < start.value) return std::nullopt;
  return std::make_pair(start.value, end);
}

}  // namespace app::webdav
