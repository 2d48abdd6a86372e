#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// SHA-256 of a file's content, read as a stream; nothing when it cannot be read. Blocking.
std::optional<std::string> sha256OfFile(const std::filesystem::path& file);

}  // namespace app
