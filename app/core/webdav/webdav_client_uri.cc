/*
 * Edits URLs as plain text and converts HTTP dates to and from system_clock time points. A date to
 * be parsed is trimmed and split on spaces; the count and shape of the words select one of three
 * layouts, whose fields then go through one shared function that checks the clock and the
 * calendar. Text that does not fit gives an empty optional, so callers must test the result. The
 * functions keep no state between calls, and the URL ones return new strings.
 */
#include "app/core/webdav/webdav_client_uri.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/core/util/text.h"

namespace app {

namespace {

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" is refused by the comparison with the end, and empty text by the error code.
std::optional<int> number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Matches case exactly and counts from 0 as tm_mon does, so "Nov" gives 10.
std::optional<int> monthOf(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (kMonths[i] == name) return i;
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> dateOf(int year, int month, int day,
                                                            std::string_view clock) {
  if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  auto hour = number(clock.substr(0, 2));
  auto minute = number(clock.substr(3, 2));
  auto second = number(clock.substr(6, 2));
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59 || day < 1 ||
      day > 31) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month;
  parts.tm_mday = day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  std::tm normal = parts;
  // timegm reads the fields as UTC and normalizes them in place: 31 February 1994 becomes 3 March,
  // so the day differs from the one asked for.
  std::time_t seconds = timegm(&normal);
  if (normal.tm_mday != day) return std::nullopt;  // 31 February and the like
  // The clock counts nanoseconds in 64 bits: from 1677 to 2262, and a year 0000 or 9999 from a
  // peer must not wrap round into that span.
  constexpr auto kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max())
          .count();
  if (seconds < -kLimit || seconds > kLimit) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

// Runs of spaces count as one separator, so the padded day in "Nov  6" gives "6" and no empty
// word. The results are views into the caller's text and must not outlive it.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    auto end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace

std::string decodePercent(std::string_view text) {
  return webdav::percentDecode(text).value_or(std::string(text));
}

std::string withQueryParameter(std::string_view url, std::string_view name,
                               std::string_view value) {
  // The fragment comes off first, so a "?" behind "#" is not taken for a query and the new
  // parameter lands before the "#".
  auto fragmentAt = url.find('#');
  std::string_view fragment = fragmentAt == std::string_view::npos ? "" : url.substr(fragmentAt);
  std::string_view head = url.substr(0, fragmentAt);
  auto queryAt = head.find('?');
  std::string out(head.substr(0, queryAt));
  std::string query;
  if (queryAt != std::string_view::npos) {
    std::string_view rest = head.substr(queryAt + 1);
    while (!rest.empty()) {
      auto amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      std::string_view key = pair.substr(0, pair.find('='));
      // Names are compared decoded, but the pairs that stay are copied undecoded. Setting a to 3
      // in "/p?a=1&&b=2#x" drops a=1 and the empty pair and gives "/p?b=2&a=3#x".
      if (!pair.empty() && decodePercent(key) != name) {
        if (!query.empty()) query += '&';
        query += pair;
      }
      // Without this exit npos + 1 would wrap to 0 and the last pair would be read forever.
      if (amp == std::string_view::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
  if (!query.empty()) query += '&';
  query += encodeUriComponent(name) + "=" + encodeUriComponent(value);
  return out + "?" + query + std::string(fragment);
}

std::string appendQuery(std::string_view url, std::string_view query) {
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? '?' : '&';
  out += query;
  return out;
}

std::string withTrailingSlash(std::string_view url) {
  std::string out(url);
  // An empty URL becomes "/"; back() must not be called on it.
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text) {
  text = trimText(text);
  // Six words mean IMF-fixdate, four RFC 850, five asctime. The weekday is checked for its shape
  // only, not against the date.
  auto parts = words(text);
  // Sun, 06 Nov 1994 08:49:37 GMT
  if (parts.size() == 6 && parts[0].size() == 4 && parts[0].back() == ',' && parts[5] == "GMT") {
    auto day = number(parts[1]);
    auto month = monthOf(parts[2]);
    auto year = number(parts[3]);
    if (parts[1].size() != 2 || !day || !month || parts[3].size() != 4 || !year) return {};
    return dateOf(*year, *month, *day, parts[4]);
  }
  // Sunday, 06-Nov-94 08:49:37 GMT
  if (parts.size() == 4 && parts[0].size() > 1 && parts[0].back() == ',' && parts[3] == "GMT" &&
      parts[1].size() == 9 && parts[1][2] == '-' && parts[1][6] == '-') {
    auto day = number(parts[1].substr(0, 2));
    auto month = monthOf(parts[1].substr(3, 3));
    auto year = number(parts[1].substr(7, 2));
    if (!day || !month || !year) return {};
    // Two-digit years pivot at 70: 94 gives 1994, 70 gives 1970 and 69 gives 2069.
    return dateOf(*year + (*year < 70 ? 2000 : 1900), *month, *day, parts[2]);
  }
  // Sun Nov  6 08:49:37 1994
  if (parts.size() == 5 && parts[0].size() == 3) {
    auto month = monthOf(parts[1]);
    auto day = number(parts[2]);
    auto year = number(parts[4]);
    if (!month || !day || !year || parts[4].size() != 4) return {};
    return dateOf(*year, *month, *day, parts[3]);
  }
  return {};
}

std::string formatHttpDate(std::chrono::system_clock::time_point time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounds down, not towards zero, so half a second before 1970 prints as 23:59:59 of the day
  // before.
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace app
