#pragma once

// The folder browser's side of folder shares: the sheet of one folder and the panel of all
// links. The browser places them.

#include <string>
#include <vector>

#include "app/features/fileserver/file_server_config.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

// The sheet for the folder at `path`; ends when it closes.
ui::Task<void> openShareSheet(ui::SafeContext c, std::string path);
// Every share's link, at the top of the root's listing; nothing without shares.
ui::WidgetPtr ShareLinksPanel();

// The shares below the folder's place (all others for the root), by subpath.
std::vector<FolderShare> subfolderShares(const FileServerState& state, const std::string& subpath,
                                         const std::string& ownId);

}  // namespace app
