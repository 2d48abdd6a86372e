#pragma once

// The trash row: its size, how long it keeps things, and emptying it.

#include "app/features/fileserver/file_server_config.h"
#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr TrashTile(const FileServerState& state);

// The retention choices in days, as the drop-down lists them; any other stored value shows
// as 3 days.
int shownTrashRetention(int storedDays);

}  // namespace app
