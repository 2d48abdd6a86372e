#pragma once

// The first-run notice on what the service does and does not collect: shown instead of the app
// until it is acknowledged, once per installation.

#include <functional>

#include "ui/widgets/widget.h"

namespace app {

// The service's page on data collection.
inline constexpr const char* kDataCollectionUrl = "https://orvandel.com/app-data-collection";

ui::WidgetPtr DataCollectionGate(ui::WidgetPtr child);

ui::WidgetPtr DataCollectionNoticeScreen(std::function<void()> onAcknowledge);

}  // namespace app
