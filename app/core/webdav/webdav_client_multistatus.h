#pragma once

// The XML of a folder listing: the PROPFIND request body and the multistatus answer.

#include <string>
#include <string_view>
#include <vector>

#include "app/core/webdav/webdav_client.h"

namespace app {

std::string propfindBody(bool requestHash);

// The children of the folder at folderUrl, folders first, then by lower-cased name; throws
// WebDavException when the body is not XML.
std::vector<WebDavEntry> parseMultistatus(std::string_view body, std::string_view folderUrl);

}  // namespace app
