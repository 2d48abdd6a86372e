#pragma once

// The GET forms beyond WebDAV: what a folder answers (archive, listing or the browser page) and
// the file forms (thumbnails, remuxed video).

#include "app/core/webdav/dav_request.h"

namespace app::webdav {

// A folder that exists and stays inside the served folder.
ui::Task<void> answerFolderGet(DavRequest& request);

// Whether a file form (thumbnail, remux) answered; otherwise the plain answer follows.
ui::Task<bool> answerFileForm(DavRequest& request);

ui::Task<void> answerListing(DavRequest& request);
ui::Task<void> answerArchive(DavRequest& request);
ui::Task<void> answerBrowserPage(DavRequest& request);
ui::Task<void> answerThumbnail(DavRequest& request, bool large);
ui::Task<void> answerRemux(DavRequest& request, const std::string& ffmpeg);

}  // namespace app::webdav
