/*
 * Fills numbered placeholders in one pass from left to right, copying everything else as it
 * stands.
 */
#include <charconv>
#include <cstddef>
#include <system_error>

#include "app/l10n/message_table.h"

namespace app::l10n {

std::string fill(std::string_view text, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t close = text[i] == '{' ? text.find('}', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos) {
      std::size_t n = 0;
      const char* last = text.data() + close;
      auto [end, error] = std::from_chars(text.data() + i + 1, last, n);
      // The digits must reach right up to the brace, so "{1x}" stays text, and a number too large
      // for size_t is an error. Placeholders count from 1, hence the n - 1.
      if (error == std::errc() && end == last && n >= 1 && n <= args.size()) {
        out += args.begin()[n - 1];
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace app::l10n
