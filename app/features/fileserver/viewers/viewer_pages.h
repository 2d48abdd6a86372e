#pragma once

// Pages of the viewers for files they do not show themselves: one that offers the desktop's
// own application, the PDF page, and the play page of a video or audio file.

#include <functional>
#include <optional>
#include <string>

#include "ui/channels/value.h"
#include "ui/loop/future.h"
#include "ui/widgets/widget.h"

namespace app {

// A file icon, the name and an "Open" button; the desktop's failures stay silent.
ui::WidgetPtr FallbackPage(std::string path, std::string name);

// A PDF icon, the name and "Open in system app"; a launch that fails shows a message.
ui::WidgetPtr ExternalOpenPage(std::string path);

struct PlayPageArgs {
  std::string name;
  std::string icon;
  std::function<void()> onPressed;
  // A picture behind the button once it arrives, if it does.
  std::optional<ui::Future<std::optional<ui::SharedBytes>>> preview;
};
ui::WidgetPtr PlayPage(PlayPageArgs args);

}  // namespace app
