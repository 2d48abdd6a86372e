#pragma once

// The work the program kept for the app until its window came up: an action left by an overlay
// button or a launcher, and files or text another application shared. The home screen takes
// both after its first frame and on every return to the foreground. The desktop program keeps
// neither, so on it both end at once.

#include <string>
#include <string_view>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"

namespace app {

// An action word, and the client id of the slot it is for (empty: the active slot).
struct OverlayActionText {
  std::string word;
  std::string slot;
  friend bool operator==(const OverlayActionText&, const OverlayActionText&) = default;
};

// Split at the first "::" that is not at the very start.
OverlayActionText splitOverlayAction(std::string_view text);

// Both belong to the home screen: they stop where it has gone.
ui::Task<void> consumeOverlayAction(ui::SafeContext home);
ui::Task<void> consumeSharedItems(ui::SafeContext home);

}  // namespace app
