#pragma once

#include <string>
#include <string_view>

namespace app {

// Standard Base64 with padding, in one line.
std::string encodeBase64(std::string_view bytes);

}  // namespace app
