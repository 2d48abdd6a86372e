#pragma once

// The full-screen viewer of the local folder browser: one page per file of a folder, each in
// the view its kind asks for, paged by swipes, arrows and keys, with the current file shared
// or deleted from its bar.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/channels/value.h"
#include "ui/loop/future.h"
#include "ui/loop/task.h"
#include "ui/widgets/widget.h"

namespace app {

// Removes the file; true once it is gone.
using FileDeleteCallback = std::function<ui::Task<bool>(std::string path)>;

// A route page over the files of one folder, in the browser's order, opened on `startIndex`.
ui::WidgetPtr FileViewer(std::vector<std::string> files, int startIndex,
                         FileDeleteCallback onDelete);

// The preview picture of a video, asked for once per path for the whole process; none is made,
// so it always completes with none.
ui::Future<std::optional<ui::SharedBytes>> videoThumbBytes(const std::string& path);

}  // namespace app
