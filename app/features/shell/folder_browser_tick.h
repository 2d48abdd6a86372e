#pragma once

// Counts the times the folder destination was chosen; the folder browser returns to the root
// of the shared folder on each change.

#include "ui/state/state_provider.h"

namespace app {

inline const auto folderBrowserResetTickProvider =
    ui::StateProvider<int>([](ui::Ref&) { return 0; });

}  // namespace app
