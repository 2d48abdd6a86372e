#pragma once

// The dialog that asks for a device's new name.

#include <optional>
#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// The name as typed, trimmed; none when cancelled.
ui::Task<std::optional<std::string>> askDeviceName(ui::SafeContext c, std::string current,
                                                   std::string label);

}  // namespace app
