#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace app::webdav {

// The first and last byte of a "range" value after "bytes=", for a file of `size` bytes; one
// range only, the end lowered to the last byte. Nothing when the range cannot be served.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(std::string_view value,
                                                                 std::uint64_t size);

}  // namespace app::webdav
