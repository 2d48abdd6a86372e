#pragma once

// Thumbnails of photos: upright as their EXIF data says, at most 720 or 1600 pixels wide.

#include <cstdint>
#include <optional>
#include <string>

namespace app::webdav {

// Thumbnails made at the same time, each holding one decoded photo.
constexpr unsigned kThumbnailThreads = 4;
// Larger sources get no thumbnail (the file itself is sent): a small file may declare an image
// whose decoding would take gigabytes.
constexpr std::int64_t kThumbnailSourceBytes = 64 << 20;
constexpr std::int64_t kThumbnailSourcePixels = 100'000'000;

// The JPEG bytes; nothing when the file is no image, is too large, or anything fails.
std::optional<std::string> makeThumbnail(const std::string& path, bool large);

}  // namespace app::webdav
