#pragma once

// Files between the app's lists and other programs: a drop zone that takes files and folders
// dragged in, as local paths, and a list entry that can be dragged out as its local file.
// Only file URIs travel; text and other data are neither taken nor offered.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/task.h"
#include "ui/widgets/widget.h"

namespace app {

// Lights up while files are dragged over it; a drop hands their local paths, in the dragged
// order, to `onDrop` (not called when none of the items is a local file).
ui::WidgetPtr FileDropTarget(std::function<ui::Task<void>(std::vector<std::string>)> onDrop,
                             ui::WidgetPtr content);

struct FileDragSourceArgs {
  // Asked anew when each drag begins; none, or nothing at the path, and no drag starts.
  std::function<ui::Task<std::optional<std::string>>()> pathProvider;
  // Kept for desktops whose drags carry a name; file URI lists carry none.
  std::string suggestedName;
  ui::WidgetPtr content;
  bool isFolder = false;  // a folder can only be copied, a file also moved
  bool enabled = true;
  ui::Key key;
};
ui::WidgetPtr FileDragSource(FileDragSourceArgs args);

}  // namespace app
