/*
 * Walks the path one segment at a time and answers true once a segment after the first equals a
 * service folder name, whole and in the same case.
 */
#include "app/core/webdav/dav_service_dirs.h"

namespace app::webdav {

bool serviceDirNestedInside(std::string_view relPath) {
  static constexpr std::string_view kServiceDirs[] = {"#notes", "#screenshot", "#screenrecord",
                                                      "#photoscan"};
  std::size_t start = 0;
  bool first = true;
  while (start <= relPath.size()) {
    auto end = relPath.find('/', start);
    auto segment = relPath.substr(start, end == std::string_view::npos ? end : end - start);
    // "a/#notes" gives true, "#notes/a" gives false.
    if (!first) {
      for (auto name : kServiceDirs) {
        if (segment == name) return true;
      }
    }
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace app::webdav
