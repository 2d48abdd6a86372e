#pragma once

// What the screens do to a slot's sync: the reset behind its confirmation, and the kick of a
// pass with the account's devices.

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace ui {
class ProviderContainer;
}

namespace app {

// Asks first; on yes resets the active slot's sync index and, while the screen is still
// shown, says so.
ui::Task<void> confirmResetSync(ui::SafeContext context);

// After the current frame, a pass of the active slot with its account's devices; nothing
// while the account is not loaded.
void kickAccountSync(ui::ProviderContainer& container, bool force = false);

}  // namespace app
