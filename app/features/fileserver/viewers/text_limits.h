#pragma once

// How much of a file the text and document pages show, and the text they show of it.

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t kTextPageBytes = 1'048'576;
inline constexpr std::size_t kHtmlPageBytes = 5'242'880;

// UTF-8 with malformed sequences replaced; the note of the first megabyte after a cut text.
std::string shownText(std::string_view bytes, bool cut);

}  // namespace app
