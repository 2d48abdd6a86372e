#pragma once

#include <array>
#include <string_view>

namespace app {

// The trash folder at the root of a shared folder.
inline constexpr std::string_view trashFolderName = "Корзина";

// Folders that capture fills; they take part in sync at the top level only.
struct ServiceDirs {
  static constexpr std::array<std::string_view, 4> names = {"#notes", "#screenshot",
                                                            "#screenrecord", "#photoscan"};
  static bool isServiceName(std::string_view segment);
  // Whether a segment after the first of a relative path is a service folder name.
  static bool nestedInside(std::string_view relPath);
};

// The paths that never take part in sync, whatever ".stignore" says: the trash folder and
// everything in it, empty and hidden segments, partial downloads, nested service folders.
bool isBuiltInIgnored(std::string_view relPath);

}  // namespace app
