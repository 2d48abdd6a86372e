/*
 * Trims, splits and upper-cases text and reads leading integers, without keeping any state between
 * calls.
 */
#include "text.h"

#include <cctype>
#include <climits>

namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitBy(std::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // A start equal to the size still gets one pass, which adds nothing and moves start past the
  // end.
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string upperCased(std::string_view text) {
  std::string out(text);
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool leadingInt(std::string_view text, int& value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long number = 0;
  size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    number = number * 10 + (text[i] - '0');
    // Lets 2147483648 through, as -2147483648 needs it; the range check after the sign settles the
    // rest. Leaving here also keeps a long run of digits from overflowing number. On failure value
    // is untouched.
    if (number > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (digits == 0) return false;
  if (negative) number = -number;
  if (number > INT_MAX || number < INT_MIN) return false;
  value = static_cast<int>(number);
  return true;
}
