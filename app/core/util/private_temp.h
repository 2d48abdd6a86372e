#pragma once

// The process's own temporary folder: made once with mkdtemp (mode 0700) in
// $XDG_RUNTIME_DIR, else in /tmp, so that no other user can see, replace or plant a file the
// app writes there. Every temporary file of the app goes into it.

#include <filesystem>
#include <string_view>

#include "app/core/util/free_name.h"

namespace app {

// Throws std::system_error when neither place takes a folder.
const std::filesystem::path& privateTempDir();

// A new file in the folder, created exclusively, not through a link, readable only by us; a
// taken name gets a number as every new file does.
FreeFile createPrivateTempFile(std::string_view name);

}  // namespace app
