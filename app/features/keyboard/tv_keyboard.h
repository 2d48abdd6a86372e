#pragma once

// A full-screen keyboard for typing with a remote control or the arrow keys: the focus moves
// from key to key and OK or Enter presses the focused one; a mouse presses keys directly.

#include <optional>
#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// The text confirmed by Done; none after Cancel or back.
ui::Task<std::optional<std::string>> showTvKeyboard(const ui::SafeContext& context,
                                                    std::string initial, bool obscure,
                                                    std::string title);

}  // namespace app
