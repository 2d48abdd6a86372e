#pragma once

// The players of the viewers over the program's media player: a full-screen video route, a
// video page for a pager, and a bottom sheet that plays a local audio file.

#include <string>
#include <utility>
#include <vector>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

// A local path or an http(s) address, opened without request headers; plays at once. A video
// that cannot be opened leaves the surface black, without a message.
ui::WidgetPtr VideoPlayerScreen(std::string source, std::string title);

// The video surface alone; the source is handed on as it is, with the headers on every
// request. Plays only while active.
ui::WidgetPtr VideoPlayerPage(std::string source,
                              std::vector<std::pair<std::string, std::string>> headers, bool active,
                              ui::Key key = {});

// Completes when the sheet is closed.
ui::Task<void> showAudioPlayer(ui::SafeContext c, std::string path, std::string title);

}  // namespace app
