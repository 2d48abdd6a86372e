#pragma once

// For tests: whether a text is a random UUID in canonical lower-case form.

#include <cstddef>
#include <string>
#include <string_view>

namespace app::testing {

inline bool isUuidV4(const std::string& id) {
  if (id.size() != 36 || id[14] != '4' ||
      std::string_view("89ab").find(id[19]) == std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-'
             : std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace app::testing
