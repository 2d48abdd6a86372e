#pragma once

// The choice of the relay host (the access server) of the active slot.

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// The service's relay list into the active slot's controller; an empty list or a failure
// changes nothing.
ui::Task<void> refreshRelays(ui::SafeContext c);

// The picker sheet; ends when it closes, telling the user which relay was saved.
ui::Task<void> openServerPicker(ui::SafeContext c);

}  // namespace app
