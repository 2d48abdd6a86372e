#pragma once

// The download-and-install run behind the update banner and the settings' update tile: a
// dialog that cannot be closed shows its progress until the program restarts, or closes with a
// message when the run failed.

#include "app/core/network/update_service.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// Ends when the run failed; on success the process ends.
ui::Task<void> startLinuxUpdate(ui::SafeContext context, UpdateInfo info);

}  // namespace app
