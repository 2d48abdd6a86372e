#pragma once

#include <string>
#include <string_view>

namespace app {

// Full Unicode lower case of UTF-8 text, locale-independent ("ПРИМЕР.РФ" → "пример.рф").
std::string lowerCase(std::string_view text);

}  // namespace app
