#pragma once

// Text rules shared by the parsers and name helpers, on UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// Without leading and trailing white space, Unicode blanks and the byte-order mark included.
std::string_view trimText(std::string_view text);

// ASCII letters lowered, every other byte unchanged.
std::string asciiLowercase(std::string_view text);

// The first count characters (code points, never a split sequence), or the whole text.
std::string_view firstChars(std::string_view text, std::size_t count);

// Form encoding of a URI query component: unreserved characters kept, blanks as "+", every
// other byte as "%XX".
std::string encodeQueryComponent(std::string_view text);

}  // namespace app
