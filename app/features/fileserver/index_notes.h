#pragma once

// What a folder index cannot settle goes to the app's error log; a scan that ran out of file
// descriptors is recorded so that the app can restart.

#include "app/core/fileserver/folder_index.h"

namespace app {

IndexNotes indexNotesToErrorLog();

}  // namespace app
