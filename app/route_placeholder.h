#pragma once

// The page of a route whose screen comes with a later part of the app: the destination's
// title over an empty body, so that the route already works.

#include <functional>
#include <string>

#include "ui/widgets/widget.h"

namespace app {

class AppLocalizations;

ui::WidgetPtr RoutePlaceholder(std::string path,
                               std::function<std::string(const AppLocalizations&)> title);

}  // namespace app
