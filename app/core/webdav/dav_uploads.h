#pragma once

// The files that uploads are written to before they take their target's place: hidden and
// partial, so that the index, sync and listings all pass over them.

#include <string>
#include <string_view>

namespace app::webdav {

// ".<name>.<16 hexadecimal digits>.part" beside the target.
std::string uploadNameFor(const std::string& fsPath);
bool isUploadName(std::string_view name);

// Deletes the upload files below the folder, links not followed: those of uploads that a
// crash cut off. Blocking.
void removeStaleUploads(const std::string& root);

}  // namespace app::webdav
