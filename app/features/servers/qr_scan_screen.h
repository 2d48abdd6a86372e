#pragma once

// Where a QR code would be scanned. This system has no camera scanning: the page says so and
// never hands a text back.

#include "ui/widgets/widget.h"

namespace app {

ui::WidgetPtr QrScanScreen();

}  // namespace app
