#pragma once

// The full-screen gallery of the viewable files of a remote WebDAV folder: images, SVG
// drawings, videos, text files and HTML or MHT documents, loaded through a local decrypting
// proxy of their own, paged by swipes, arrows and keys, deleted on the server from its bar.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/features/fileserver/viewers/webdav_pdf_viewer.h"
#include "ui/loop/task.h"
#include "ui/widgets/widget.h"

namespace app {

// One viewable remote file; with none of the flags set it is a raster image.
struct WebDavMediaItem {
  std::string url;  // absolute
  std::string name;
  bool isVideo = false;
  bool isText = false;
  bool isHtml = false;
  bool isSvg = false;
  friend bool operator==(const WebDavMediaItem&, const WebDavMediaItem&) = default;
};

// A route page. `headers` go with every request (the connection's authorization); `onDelete`
// answers true once the file is gone from the server.
ui::WidgetPtr WebDavMediaViewer(std::vector<WebDavMediaItem> items, int initialIndex,
                                std::map<std::string, std::string> headers,
                                std::function<ui::Task<bool>(WebDavMediaItem)> onDelete);

}  // namespace app
