#pragma once

// The question asked before a stored server is deleted: true only for "Delete".

#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

ui::Task<bool> confirmServerDelete(const ui::SafeContext& context, std::string name);

}  // namespace app
